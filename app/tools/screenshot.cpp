// Pictures of the main window for looking at: at start-up, after choosing three files and an
// output folder, after a resize, and the close warning. Usage: vantorel_screenshot OUTPUT_FOLDER
// Runs in the current folder (icon, picture and settings file are taken from there).
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QMessageBox>

#include <cstdio>
#include <string>
#include <vector>

#include "app/file_list.h"
#include "app/shell.h"
#include "kit/ui/exe_funcs.h"
#include "app/tools/pictures.h"

using vantorel::pictures::PictureDesktop;
using vantorel::pictures::save;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    if (!QDir().mkpath(out.path())) return 1;

    PictureDesktop desktop;
    desktop.files = {{"D:/数据/2020年7月/北京 销售明细.xlsx", "D:/数据/2020年7月/上海销售明细.csv",
                      "D:/数据/门店 03/广州销售明细.txt"}};
    desktop.folder = "D:/数据/汇总";
    auto shell = vantorel::start_shell({2020, 8, 8}, desktop);
    QWidget* root = shell->w.root;
    root->show();
    bool ok = save(root, out, "main-start.png");
    vantorel::select_files(*shell);
    vantorel::export_path(*shell);
    ok = save(root, out, "main-chosen.png") && ok;
    root->resize(1100, 720);
    ok = save(root, out, "main-resized.png") && ok;
    QMessageBox* warning = kestrix::exe_funcs::make_close_warnbox(root, true);
    warning->show();
    ok = save(warning, out, "close-warning.png") && ok;
    delete warning;
    return ok ? 0 : 1;
}
