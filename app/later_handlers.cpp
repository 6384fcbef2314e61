#include "app/later_handlers.h"

#include "app/feedback_dialog.h"
#include "app/shell.h"

namespace vantorel {

// The export run plugs in here.
void result_concat_export(Shell&) {}

// The column type dialog plugs in here.
void set_coltype(Shell&) {}

// The export column dialog plugs in here.
void set_colimport(Shell&) {}

// The help window plugs in here.
void user_helpword(Shell&) {}

// The feedback dialog: one more each time the menu entry is chosen.
void user_feedback(Shell& s) { open_feedback_dialog(s, system_feedback_mail()); }

}  // namespace vantorel
