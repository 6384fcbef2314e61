// Pictures of what a Chinese-speaking user meets beyond the plain windows: Qt's file and
// folder dialogs in Chinese, the report window with thirty long file names, the main window
// at its smallest size, the list after files and a folder were dropped onto it, the
// duplicate question, the status strip after a run that stopped, and the feedback message
// when the credential store cannot be reached.
// Usage: vantorel_chinese_screenshot OUTPUT_FOLDER
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/feedback_dialog.h"
#include "app/file_list.h"
#include "app/qt_desktop.h"
#include "app/shell.h"
#include "app/tools/pictures.h"
#include "app/translation.h"
#include "export/ui/completion.h"

namespace {

using vantorel::pictures::PictureDesktop;
using vantorel::pictures::save;

// A credential store that cannot be reached, as on a desktop without a Secret Service.
class UnreachableStore : public kestrix::SecretStore {
public:
    kestrix::SecretRead get(const std::string&) override {
        return {kestrix::SecretRead::Status::failed, {},
                "系统凭据库不可用（org.freedesktop.DBus.Error.ServiceUnknown: The name org.freedesktop.secrets was "
                "not provided by any .service files）"};
    }
    std::optional<std::string> set(const std::string&, const std::string&) override { return "不可用"; }
};

void touch(const QString& file) {
    QDir().mkpath(QFileInfo(file).path());
    std::ofstream(vantorel::pictures::fs_path(file), std::ios::binary) << "订单号,金额\n1,2\n";
}

bool dialog_picture(QFileDialog::FileMode mode, const QString& folder, const QDir& out, const char* name) {
    QFileDialog dialog(nullptr, QString(), folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);  // Qt's own dialog, as where no native one exists
    dialog.setFileMode(mode);
    dialog.resize(760, 480);
    dialog.show();
    QApplication::processEvents();
    const bool ok = save(&dialog, out, name);
    dialog.close();
    return ok;
}

// A drop of `paths` from the file manager onto the list, as the window gets it.
void drop_onto(QListWidget* box, const std::vector<QString>& paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    const QPoint at = box->viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box->viewport(), &drop);
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vantorel::install_qt_translation();
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    QTemporaryDir tmp;
    if (!QDir().mkpath(out.path()) || !tmp.isValid()) return 1;
    const QString dir = tmp.path();
    for (const char* name : {"2020年7月/北京销售明细.xlsx", "2020年7月/上海销售明细.csv", "2020年7月/广州销售明细.txt",
                             "门店/文件1.csv", "门店/文件2.csv", "门店/文件10.csv", "门店/说明.docx", "门店/分店/文件3.tsv",
                             "门店/分店/照片.png", "备注.doc"})
        touch(dir + "/" + QString::fromUtf8(name));
    for (int i = 3; i <= 40; ++i)
        if (i != 10) touch(dir + QStringLiteral("/门店/文件%1.csv").arg(i));  // enough rows to scroll

    bool ok = dialog_picture(QFileDialog::ExistingFiles, dir + "/2020年7月", out, "file-dialog-chinese.png");
    ok = dialog_picture(QFileDialog::Directory, dir, out, "folder-dialog-chinese.png") && ok;

    PictureDesktop desktop;
    auto shell = vantorel::start_shell({2020, 8, 8}, desktop);
    QWidget* root = shell->w.root;
    root->show();

    // Thirty long names that differ only near their ends.
    for (int i = 1; i <= 30; ++i) {
        char tail[64];
        std::snprintf(tail, sizeof tail, "_第%02d批_最终版.xlsx", i);
        shell->dicts.report.push_back({static_cast<std::size_t>(i),
                                       std::string("2020年7月华北大区北京市朝阳区第一门店销售明细表_系统导出") + tail,
                                       5, static_cast<std::size_t>(100 + i), 6, static_cast<std::size_t>(i * 100)});
    }
    ok = save(vantorel::open_report(root, shell->dicts), out, "report-long-names.png") && ok;

    // Files chosen, then the window as small as it goes.
    desktop.files = {{(dir + "/2020年7月/北京销售明细.xlsx").toStdString(),
                      (dir + "/2020年7月/上海销售明细.csv").toStdString()}};
    desktop.folder = (dir + "/汇总").toStdString();
    vantorel::select_files(*shell);
    vantorel::export_path(*shell);
    root->resize(200, 150);
    ok = save(root, out, "main-minimum-size.png") && ok;
    root->resize(900, 600 + shell->w.menubar->height());

    // Three files and a folder dropped onto the list (one file already listed).
    drop_onto(shell->w.Listbox1, {dir + "/2020年7月/北京销售明细.xlsx", dir + "/2020年7月/广州销售明细.txt",
                                  dir + "/备注.doc", dir + "/门店"});
    ok = save(root, out, "main-after-drop.png") && ok;

    // The duplicate question as the window shows it.
    vantorel::QtDesktop boxes;
    boxes.set_parent(root);
    QTimer::singleShot(200, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ok = save(box, out, "duplicate-question.png") && ok;
            for (auto* b : box->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("是")) b->click();
        }
    });
    std::string list = "['" + (dir + "/2020年7月/北京销售明细.xlsx").toStdString() + "', '" +
                       (dir + "/门店/分店/文件3.tsv").toStdString() + "']";
    boxes.ask_yes_no("以下文件已被重复添加！是否保留重复文件？（是-保留重复文件；否-去重文件）\n" + list);

    // A run that stops at the column check (an export column no file has), after the merge.
    shell->dicts.choice_import = 1;
    shell->dicts.textimport = std::vector<std::string>{"不存在的字段"};
    desktop.files = {{(dir + "/门店/文件1.csv").toStdString()}};
    vantorel::select_files(*shell);
    desktop.folder = dir.toStdString();
    vantorel::export_path(*shell);
    shell->w.but6->click();
    ok = save(root, out, "main-run-stopped.png") && ok;

    // Feedback with the settings file complete but no credential store to reach.
    shell->config_file = vantorel::pictures::fs_path(dir + "/config");
    std::ofstream(shell->config_file) << "[config]\nfeedback_sender = 12345@qq.com\nfeedback_receiver = team@qq.com\n";
    auto d = vantorel::open_feedback_dialog(*shell, {std::make_shared<UnreachableStore>(), {}});
    d->text_fk->setPlainText(QStringLiteral("导出时提示找不到文件。"));
    const auto before = root->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    vantorel::tj_feedback(*shell, *d, {std::make_shared<UnreachableStore>(), {}});
    QApplication::processEvents();
    for (auto* box : root->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (box->isVisible() && !before.contains(box)) ok = save(box, out, "feedback-no-credential-store.png") && ok;
    return ok ? 0 : 1;
}
