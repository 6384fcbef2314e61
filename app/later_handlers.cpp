#include "app/later_handlers.h"

#include "app/column_dialogs.h"
#include "app/help_window.h"
#include "app/shell.h"

namespace vantorel {

// The column type dialog plugs in here.
void set_coltype(Shell& s) { set_coltype(s.w.root, s.dicts, [&s] { warn_str(s); }); }

// The export column dialog plugs in here.
void set_colimport(Shell& s) { set_colimport(s.w.root, s.dicts, [&s] { warn_str(s); }); }

// The help window plugs in here.
void user_helpword(Shell& s) { user_helpword(s.w.root, s.dicts, s.configs, s.desktop); }

// The feedback dialog plugs in here.
void user_feedback(Shell&) {}

}  // namespace vantorel
