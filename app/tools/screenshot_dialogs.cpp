// Pictures of the column option dialogs in both modes and of the help window, for looking at.
// Usage: vantorel_screenshot_dialogs OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <string>
#include <vector>

#include "app/column_dialogs.h"
#include "app/help_window.h"
#include "export/dicts.h"
#include "kit/core/exe_funcs.h"
#include "kit/desktop.h"
#include "app/tools/pictures.h"

namespace {

using vantorel::pictures::PictureDesktop;
using vantorel::pictures::save;

// Presses the radio button whose text matches exactly, so the dialog's own click handlers run as
// they would for a user. Without a match nothing changes, and the next picture shows the dialog as
// it was.
void click(QWidget* dialog, const char* text) {
    for (auto* r : dialog->findChildren<QRadioButton*>())
        if (r->text() == QString::fromUtf8(text)) r->click();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    if (!QDir().mkpath(out.path())) return 1;

    QWidget root;
    root.resize(900, 600);
    root.show();
    vantorel::Dicts dicts;
    PictureDesktop desktop;
    kestrix::exe_funcs::Configs configs;
    // Both column dialogs take a callback; these pictures need nothing from it, so it does
    // nothing.
    const auto warn_str = [] {};
    bool ok = true;

    QWidget* type = vantorel::set_coltype(&root, dicts, warn_str);
    type->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("订单号 手机号,身份证号"));
    // save stands before && so that it runs even when an earlier picture failed: one failure still
    // leaves the other pictures written, and the exit code becomes 1 at the end.
    ok = save(type, out, "coltype-custom.png") && ok;
    click(type, "全选");
    ok = save(type, out, "coltype-all.png") && ok;

    QWidget* import = vantorel::set_colimport(&root, dicts, warn_str);
    // Taken before any click, so it shows the choice the dialog opens with.
    ok = save(import, out, "colimport-all.png") && ok;
    click(import, "自定义");
    import->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("销量 单价,金额"));
    ok = save(import, out, "colimport-custom.png") && ok;
    // OK on a box without names: the message over the main window, the dialog stays.
    import->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral(" , "));
    for (auto* b : import->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("确定")) b->click();
    // The message is looked for among root's direct children, where other windows may be too,
    // hence the tests for a visible window and its title. When none matches, no picture is written
    // and ok keeps its value.
    for (QWidget* w : root.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow() && w->isVisible() && w->windowTitle() == QStringLiteral("消息"))
            ok = save(w, out, "colimport-empty-message.png") && ok;

    dicts.version = "V1.20200808";
    QWidget* help = vantorel::user_helpword(&root, dicts, configs, desktop);
    ok = save(help, out, "help.png") && ok;
    // The button without the setting onlinedoc_url: a short message instead of the browser.
    for (auto* b : help->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("在线文档>>")) b->click();
    // This message is searched for under the help window, not under root as above.
    for (QWidget* w : help->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isWindow() && w->isVisible() && w->windowTitle() == QStringLiteral("消息"))
            ok = save(w, out, "help-no-address.png") && ok;
    return ok ? 0 : 1;
}
