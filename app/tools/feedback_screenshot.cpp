// Pictures of the feedback dialog for looking at: with feedback typed, a reply address and
// three attachments added (one of them twice), and the duplicate warning it then shows.
// Usage: vantorel_feedback_screenshot OUTPUT_FOLDER
// The attachments are small files made in a scratch folder and removed afterwards.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

#include "app/feedback_dialog.h"
#include "app/shell.h"
#include "app/tools/pictures.h"

namespace {

using vantorel::pictures::PictureDesktop;
using vantorel::pictures::save;

std::string make_file(const QDir& dir, const char* name, int bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(QByteArray(bytes, 'x'));
    return QDir::fromNativeSeparators(path).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    if (!QDir().mkpath(out.path())) return 1;
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    const QDir files(scratch.path());

    PictureDesktop desktop;
    const std::string a = make_file(files, "2020年7月 销售明细.xlsx", 2 << 20);
    const std::string b = make_file(files, "导出报错截图.png", 300 << 10);
    desktop.files = {{a, b}, {a}};

    auto shell = vantorel::start_shell({2020, 8, 8}, desktop);
    shell->w.root->show();
    auto d = vantorel::open_feedback_dialog(*shell, vantorel::system_feedback_mail());
    d->text_fk->setPlainText(QStringLiteral("导出 csv 时，身份证号一列的末尾几位变成了 0，\n请看附件中的文件和截图。"));
    d->entry_fk->setText(QStringLiteral("user@example.com"));
    d->but_add->click();
    d->but_add->click();  // the first file again: three attachments, one warning
    QApplication::processEvents();

    bool ok = save(d->top->grab().toImage(), out, "feedback-dialog.png");
    for (auto* box : d->top->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (box->isVisible()) ok = save(box->grab().toImage(), out, "feedback-dup-warning.png") && ok;
    }
    return ok ? 0 : 1;
}
