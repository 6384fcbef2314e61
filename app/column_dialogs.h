// The two column option dialogs, opened by the main window's buttons but_type and but_import.
//
//   set_coltype:   "字段类型设置", which columns are written as text
//                  (dicts.choice_type 0 = custom list, 1 = all; dicts.texttype = the raw box text)
//   set_colimport: "选择字段导出", which columns are exported and in what order
//                  (dicts.choice_import 0 = all, 1 = custom list; dicts.textimport = the names)
//
// The mode is stored at every click of a mode button; the text or list only at OK. Closing a
// dialog with its title bar stores nothing more. Every call opens a new dialog, a child window
// of `root` that keeps no data of its own beyond what it stores in `dicts`; `dicts` must
// outlive `root`.
#pragma once

#include <functional>

class QWidget;

namespace vantorel {

struct Dicts;

// Places the count notice on the status strip; run as the last step of opening a dialog.
using WarnStr = std::function<void()>;

// Opens a new column type dialog over `root` and returns its window.
QWidget* set_coltype(QWidget* root, Dicts& dicts, const WarnStr& warn_str);

// Opens a new export column dialog over `root` and returns its window. OK with a box that
// yields no name stores the empty list, shows a message over `root` and keeps the dialog open.
QWidget* set_colimport(QWidget* root, Dicts& dicts, const WarnStr& warn_str);

}  // namespace vantorel
