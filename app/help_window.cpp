/*
 * Builds a help window from the version text and a fixed list of lines, and leads the user on to
 * an online page. The page address comes from the setting onlinedoc_url, which is read once while
 * the window is built, to decide whether to offer the button, and again at each click. A click
 * first checks the address, then either passes it to the desktop object or shows the reason for
 * refusing it.
 */
#include "app/help_window.h"

#include <cstdio>

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include "export/dicts.h"
#include "kit/desktop.h"
#include "kit/ui/exe_funcs.h"
#include "kit/ui/font.h"
#include "kit/ui/place.h"

namespace vantorel {
namespace {

namespace ef = kestrix::exe_funcs;

const char* const kNoAddress = "提示：在线文档暂时无法打开，请先参阅本窗口中的功能说明！";
const char* const kBadAddress =
    "提示：在线文档地址无效，请在配置文件 config 中将 onlinedoc_url 设为以 http:// 或 https:// 开头的网址！";

}  // namespace

// Long entries are broken by hand: one that begins with three blanks continues the entry above it,
// so a changed text has to be broken again to suit the window's fixed width.
std::vector<std::string> help_lines(const std::string& version) {
    return {
        "☆ 版本号: " + version,
        "☆ 本工具由 Vantorel 开发团队设计开发，欢迎使用，也欢迎提出宝贵意见和建议！",
        " ",
        "☆ 功能说明：",
        "1. 用于多表数据合并，支持 xlsx、xls、csv、tsv、txt 五种文件格式，输出结果支持",
        "   xlsx、xls、csv、txt 四种格式，支持批量选择不同路径、不同格式的文件进行合并",
        "2. 解决csv文件用Office办公软件打开中文乱码的问题（选择数据文件 输出即可）",
        "3. 支持设置所选数据表的字段名行（设置范围0~N，默认第1行为表字段名）",
        "4. 可勾选添加字段[表名]，通过合并汇总表中的[表名]字段可知每条数据的来源表",
        "5. 支持自定义选择字段导出，输出的汇总表字段及其顺序等同设置的自定义字段",
        "6. 支持选择字段设置为字符类型，解决大数字在Office办公软件中显示为科学计",
        "   数法（或尾部数字变成0）的问题（输出格式xlsx、xls有效）",
    };
}

QWidget* user_helpword(QWidget* root, const Dicts& dicts, const ef::Configs& configs,
                       kestrix::Desktop& desktop) {
    // Qt::Window makes this a window of its own although it has a parent; the parent still deletes
    // it if it goes first.
    auto* window = new QWidget(root, Qt::Window);
    // Closing the window frees it, so the returned pointer must not be used after that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("帮助文档"));
    ef::window_set(window, 550, 400, ef::kCentred, /*top=*/true, /*fixed=*/true, /*fullscreen=*/false,
                   /*alpha=*/1.0);

    ef::label_msg(window, help_lines(dicts.version), 550, 20, 30, 25, 10, Qt::black, QColor(0xF0, 0xF0, 0xF0),
                  Qt::AlignLeft | Qt::AlignTop);

    // Without an address the link could only say that it cannot open: it is left out.
    if (QString::fromStdString(configs.get("onlinedoc_url")).trimmed().isEmpty()) {
        window->show();
        return window;
    }
    auto* label = new QLabel(QStringLiteral("更多信息请参考"), window);
    label->setFont(kestrix::ui_font(9));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette label_pal = label->palette();
    label_pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(label_pal);
    kestrix::place(label, window, {.relx = 0.328, .rely = 0.88, .relwidth = 0.5, .height = 25});

    auto* button = new QPushButton(QStringLiteral("在线文档>>"), window);
    QPalette button_pal = button->palette();
    button_pal.setColor(QPalette::ButtonText, Qt::blue);
    button->setPalette(button_pal);
    kestrix::place(button, window, {.relx = 0.5, .rely = 0.88, .width = 80, .height = 23});
    // With the window as context the connection ends when the window is destroyed. The settings
    // are held by reference, so a click uses the value they have at that moment.
    QObject::connect(button, &QPushButton::clicked, window,
                     [window, &configs, &desktop] { open_onlinedoc(window, configs, desktop); });

    window->show();
    return window;
}

std::string onlinedoc_address(const ef::Configs& configs, std::string* why) {
    const QString text = QString::fromStdString(configs.get("onlinedoc_url")).trimmed();
    if (text.isEmpty()) {
        // The user cannot mend this; whoever set up the program reads the log.
        std::fprintf(stderr, "vantorel：配置文件 config 中没有 onlinedoc_url，在线文档无法打开\n");
        if (why) *why = kNoAddress;
        return {};
    }
    // Only a web page: a local path or another scheme would hand the text to some other
    // program than the browser.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host test refuses a text that has the right scheme but names no server. The message goes
    // out through the pointer only when the caller passed one.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        if (why) *why = kBadAddress;
        return {};
    }
    // Clears what an earlier call may have left in a string that the caller uses again.
    if (why) why->clear();
    return text.toStdString();
}

void open_onlinedoc(QWidget* window, const ef::Configs& configs, kestrix::Desktop& desktop) {
    std::string why;
    const std::string address = onlinedoc_address(configs, &why);
    if (address.empty()) {
        ef::msgboxn(window, {why}, 300, 180, Qt::black, 10);
        return;
    }
    desktop.open_url(address);
}

}  // namespace vantorel
