#include "app/column_dialogs.h"

#include <QButtonGroup>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <string>
#include <variant>
#include <vector>

#include "export/dicts.h"
#include "kit/ui/exe_funcs.h"
#include "kit/ui/font.h"
#include "kit/ui/place.h"

namespace vantorel {
namespace {

namespace ef = kestrix::exe_funcs;

const QColor kAllModeText = Qt::red;
const QColor kAllModeBackground{0xF5, 0xF5, 0xF5};

const char* const kHintNames = "所选字段之间用逗号或空格隔开，如: 销量 单价,金额 ...";
const char* const kTypeAllNotice = "已选全部字段：设置为文本类型(str)";
const char* const kImportEmptyMessage = "提示：选择导出的字段不能为空！";

// What one open dialog holds for its lifetime: its window, the mode shared by its two radio
// buttons (the group's checked id) and its text box.
struct ColumnDialog {
    QWidget* window = nullptr;
    QButtonGroup* mode = nullptr;
    QPlainTextEdit* box = nullptr;
};

// What tells the twins apart on screen. `left` is the mode button at x 30 (value 0), `right`
// the one at x 100 (value 1).
struct DialogLook {
    const char* title;
    const char* hint;
    const char* left;
    const char* right;
};

void colour_all_mode(QPlainTextEdit* box) { ef::textframe_colour(box, kAllModeText, kAllModeBackground); }
void colour_custom_mode(QPlainTextEdit* box) { ef::textframe_colour(box, Qt::black, Qt::white); }

// Builds the window, hint, mode buttons (checked at `stored_mode`), the box holding
// `stored_text` and the OK button, in that order. The caller connects the handlers and
// shows the window.
template <typename StoredText>
ColumnDialog build_column_dialog(QWidget* root, const DialogLook& look, int stored_mode,
                                 const StoredText& stored_text, QPushButton*& ok) {
    ColumnDialog d;
    d.window = new QWidget(root, Qt::Window);
    d.window->setAttribute(Qt::WA_DeleteOnClose);
    d.window->setWindowTitle(QString::fromUtf8(look.title));
    ef::window_set(d.window, 450, 400, ef::kCentred, /*top=*/true, /*fixed=*/true);

    ef::word_msg(d.window, {look.hint, kHintNames}, 0.01, 0.01, 0.2, 0.98, 400, 10, Qt::black);

    d.mode = new QButtonGroup(d.window);
    d.mode->setExclusive(true);
    const std::pair<const char*, int> buttons[] = {{look.left, 30}, {look.right, 100}};
    for (int value = 0; value < 2; ++value) {
        auto* radio = new QRadioButton(QString::fromUtf8(buttons[value].first), d.window);
        d.mode->addButton(radio, value);
        kestrix::place(radio, d.window, {.x = buttons[value].second, .y = 80, .width = 60, .height = 30});
    }
    if (QAbstractButton* chosen = d.mode->button(stored_mode)) chosen->setChecked(true);

    d.box = ef::textframe(d.window, 30, 110, 200, 400, 9, Qt::black, Qt::white, stored_text);

    ok = new QPushButton(QStringLiteral("确定"), d.window);
    ok->setFont(kestrix::ui_font(9, /*bold=*/true));
    QPalette pal = ok->palette();
    pal.setColor(QPalette::ButtonText, Qt::black);
    ok->setPalette(pal);
    kestrix::place(ok, d.window, {.relx = 0.45, .y = 340, .width = 50, .height = 25});
    return d;
}

}  // namespace

// ---- Column type dialog: 0 = custom ("自定义"), 1 = all ("全选") ------------------------------

QWidget* set_coltype(QWidget* root, Dicts& dicts, const WarnStr& warn_str) {
    static const DialogLook look{
        "字段类型设置",
        "注：所选字段设置为文本类型，解决多位数字导出后变成科学计数法（或末尾数字变成0）的问题！ (输出格式xlsx、xls)",
        "自定义", "全选"};
    constexpr int kAll = 1;

    // The stored text ends with the line break that the box adds to its whole text; it is shown
    // without it, so that an unchanged OK stores the same text again instead of one more line.
    std::string shown = dicts.texttype;
    if (shown.ends_with('\n')) shown.pop_back();

    QPushButton* ok = nullptr;
    const ColumnDialog d = build_column_dialog(root, look, dicts.choice_type, shown, ok);

    // Colours at opening follow the stored mode; the stored text is shown as it is.
    const auto set_default = [d](int default_choice) {
        if (default_choice == kAll) colour_all_mode(d.box);
    };
    set_default(dicts.choice_type);

    const auto myselect_type = [d, &dicts] {
        dicts.choice_type = d.mode->checkedId();
        ef::textframe_clear(d.box);
        if (dicts.choice_type == kAll) {
            ef::textframe_insert(d.box, kTypeAllNotice);
            colour_all_mode(d.box);
        } else {
            colour_custom_mode(d.box);
        }
    };
    QObject::connect(d.mode, &QButtonGroup::idClicked, d.window, myselect_type);

    // The raw text, line break at the end included; the run parses it.
    const auto isok_type = [d, &dicts] {
        dicts.texttype = ef::textframe_text(d.box);
        d.window->close();
    };
    QObject::connect(ok, &QPushButton::clicked, d.window, isok_type);

    d.window->show();
    if (warn_str) warn_str();
    return d.window;
}

// ---- Export column dialog: 0 = all ("全选"), 1 = custom ("自定义") ----------------------------

QWidget* set_colimport(QWidget* root, Dicts& dicts, const WarnStr& warn_str) {
    static const DialogLook look{"选择字段导出", "注：自定义选择字段导出，默认选择全部！", "全选", "自定义"};
    constexpr int kAll = 0;

    QPushButton* ok = nullptr;
    // Before the first OK textimport holds the all-columns notice, afterwards the list of names;
    // a list shows so that str_trip_list gives the same names back on an unchanged OK.
    const ColumnDialog d = std::visit(
        [&](const auto& stored) { return build_column_dialog(root, look, dicts.choice_import, stored, ok); },
        dicts.textimport);

    const auto set_default = [d](int default_choice) {
        if (default_choice == kAll) colour_all_mode(d.box);
    };
    set_default(dicts.choice_import);

    const auto myselect_import = [d, &dicts] {
        dicts.choice_import = d.mode->checkedId();
        ef::textframe_clear(d.box);
        if (dicts.choice_import == kAll) {
            ef::textframe_insert(d.box, kAllColumnsText);
            colour_all_mode(d.box);
        } else {
            colour_custom_mode(d.box);
        }
    };
    QObject::connect(d.mode, &QButtonGroup::idClicked, d.window, myselect_import);

    const auto isok_import = [d, root, &dicts] {
        std::vector<std::string> names = ef::str_trip_list(ef::textframe_text(d.box));
        const bool none = names.empty();
        dicts.textimport = std::move(names);
        if (none) {
            ef::msgboxn(root, {kImportEmptyMessage}, 260, 180, Qt::black, 10);
            return;
        }
        d.window->close();
    };
    QObject::connect(ok, &QPushButton::clicked, d.window, isok_import);

    d.window->show();
    if (warn_str) warn_str();
    return d.window;
}

}  // namespace vantorel
