#include "app/later_handlers.h"

#include "app/column_dialogs.h"
#include "app/help_window.h"
#include "app/feedback_dialog.h"
#include "app/shell.h"

namespace vantorel {

// The column type dialog plugs in here.
void set_coltype(Shell& s) { set_coltype(s.w.root, s.dicts, [&s] { warn_str(s); }); }

// The export column dialog plugs in here.
void set_colimport(Shell& s) { set_colimport(s.w.root, s.dicts, [&s] { warn_str(s); }); }

// The help window plugs in here.
void user_helpword(Shell& s) { user_helpword(s.w.root, s.dicts, s.configs, s.desktop); }

// The feedback dialog: one more each time the menu entry is chosen.
void user_feedback(Shell& s) { open_feedback_dialog(s, system_feedback_mail()); }

}  // namespace vantorel
