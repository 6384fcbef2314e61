// The completion dialog of a written run and its report window. Both are child windows of
// the main window, never modal, and read the state record when a button is pressed.
#pragma once

#include "export/dicts.h"
#include "kit/desktop.h"

class QWidget;
class QTreeWidget;

namespace vantorel {

// Opens a new completion dialog "信息" over `root` and returns it at once.
QWidget* export_root1(QWidget* root, Dicts& dicts, kestrix::Desktop& desktop);

// The dialog's handlers.
void open_file(const Dicts& dicts, kestrix::Desktop& desktop);
void open_path(const Dicts& dicts, kestrix::Desktop& desktop);
// Opens a new report window "报告" showing dicts.report as it is now; returns it.
QWidget* open_report(QWidget* root, const Dicts& dicts);

}  // namespace vantorel
