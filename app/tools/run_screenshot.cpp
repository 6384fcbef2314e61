// Pictures of export runs for looking at: the main window during a long run (main-during-run.png:
// the progress notice, the mark moving in the strip), after a run (success notice), the
// completion dialog and the report window. Usage: vantorel_run_screenshot OUTPUT_FOLDER
// The source files and the output are made in a temporary folder.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/file_list.h"
#include "app/later_handlers.h"
#include "app/shell.h"
#include "app/tools/pictures.h"
#include "kit/mail/utf8_path.h"

namespace {

using vantorel::pictures::PictureDesktop;
using vantorel::pictures::save;

QWidget* window_titled(QWidget* root, const char* title) {
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isWindow() && w->windowTitle() == QString::fromUtf8(title)) return w;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    QTemporaryDir tmp;
    if (!QDir().mkpath(out.path()) || !tmp.isValid()) return 1;
    const std::string dir = tmp.path().toStdString();
    const char* names[] = {"北京销售明细.csv", "上海销售明细.csv", "广州销售明细.csv"};
    for (int i = 0; i < 3; ++i) {
        std::ofstream f(vantorel::pictures::fs_path(tmp.filePath(QString::fromUtf8(names[i]))), std::ios::binary);
        f << "订单号,客户,金额\n";
        for (int r = 0; r <= i * 2; ++r) f << "20200808000" << i << r << ",客户" << r << "," << (r + 1) * 10.5 << "\n";
    }

    PictureDesktop desktop;
    desktop.files.emplace_back();
    for (const char* n : names) desktop.files.back().push_back(dir + "/" + n);
    desktop.folder = dir;
    auto shell = vantorel::start_shell({2020, 8, 8}, desktop);
    QWidget* root = shell->w.root;
    root->show();
    vantorel::select_files(*shell);
    vantorel::export_path(*shell);
    shell->w.but6->click();
    bool ok = save(root, out, "main-after-run.png");
    QWidget* done = window_titled(root, "信息");
    ok = save(done, out, "completion-dialog.png") && ok;
    if (done) done->findChild<QPushButton*>("but3_r1")->click();
    ok = save(window_titled(root, "报告"), out, "report-window.png") && ok;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isWindow() && w != root) w->close();

    // A long run: one large file, pictured while it is being merged and written.
    const std::string big = dir + "/全年销售明细.csv";
    {
        std::ofstream f(kestrix::utf8_path(big), std::ios::binary);
        f << "订单号,客户,金额,日期\n";
        for (int r = 0; r < 600000; ++r) f << "2020080800" << r << ",客户" << r % 97 << "," << r % 1000 << ".5,2020-08-08\n";
    }
    desktop.files.push_back({big});
    vantorel::select_files(*shell);
    bool during = false;
    QTimer::singleShot(700, root, [&] { during = save(root, out, "main-during-run.png"); });
    shell->w.but6->click();
    if (!during) std::fprintf(stderr, "picture: the long run ended before its picture\n");
    return ok && during ? 0 : 1;
}
