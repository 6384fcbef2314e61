// Handlers of the main window that other parts of the program provide: the export run, the
// two column option dialogs, the help window and the feedback dialog. The main window binds
// its controls to these functions; each part fills in its body in later_handlers.cpp (or
// calls its own code from there), without touching the widget code.
#pragma once

namespace vantorel {

struct Shell;

void result_concat_export(Shell& s);  // but6 "确定>>>导出"
void set_coltype(Shell& s);           // but_type "字段类型设置"
void set_colimport(Shell& s);         // but_import "选择字段导出"
void user_helpword(Shell& s);         // menu "帮助文档"
void user_feedback(Shell& s);         // menu "用户反馈"

}  // namespace vantorel
