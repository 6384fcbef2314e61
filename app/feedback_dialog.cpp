/*
 * Builds the feedback window and connects its three buttons to their handlers. Each click goes
 * through run_dialog_handler to a handler that calls the feedback logic with the shell's
 * attachment list and puts the result on screen as a count label, message windows or both. The
 * FeedbackDialog record is shared between the caller and the button connections, so it can outlive
 * the window it describes. The Shell is held by reference and must outlive every dialog opened on
 * it.
 */
#include "app/feedback_dialog.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>
#include <exception>

#include "app/shell.h"
#include "kit/secrets/system_store.h"
#include "kit/ui/exe_funcs.h"
#include "kit/ui/font.h"
#include "kit/ui/place.h"

namespace vantorel {
namespace ef = kestrix::exe_funcs;
using kestrix::place;
using kestrix::ui_font;

namespace {

// Runs one handler of the dialog. A failure it does not catch ends that handler only.
template <typename F>
void run_dialog_handler(F&& handler) {
    // Handlers run inside Qt's signal delivery, which does not support exceptions passing through
    // it, so everything is caught here and reported on stderr.
    try {
        handler();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantorel：反馈处理中断：%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vantorel：反馈处理中断\n");
    }
}

// Which palette role a widget draws its text with depends on its kind: labels use WindowText, edit
// fields Text and buttons ButtonText. Setting all three lets one helper serve them all, and
// starting from the widget's own palette keeps its other colours.
void set_text_colour(QWidget* w, const QColor& fc) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, fc);
    pal.setColor(QPalette::Text, fc);
    pal.setColor(QPalette::ButtonText, fc);
    w->setPalette(pal);
}

QPushButton* make_button(QWidget* parent, const char* text, bool bold) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setFont(ui_font(9, bold));
    return button;
}

}  // namespace

FeedbackMail system_feedback_mail() {
    return {kestrix::make_system_secret_store(), {}};
}

namespace {

// Takes the hint text out of the box the first time the user types, clicks, pastes or drops
// into it, before that input lands, so the hint never becomes part of the feedback.
class HintClearer : public QObject {
public:
    // The box is also the QObject parent, so the filter is deleted together with it and box_ stays
    // valid for as long as events can arrive.
    explicit HintClearer(QPlainTextEdit* box) : QObject(box), box_(box) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            // Text composed through an input method can arrive without a KeyPress, so it needs its
            // own case.
            case QEvent::InputMethod:
            // The hint already goes when a drag enters the box, not only when something is
            // dropped.
            case QEvent::DragEnter:
            case QEvent::Drop:
                if (!done_) {
                    // Set before the text is compared, so the check happens once per dialog. If
                    // the user later types the very words of the hint, they stay.
                    done_ = true;
                    if (box_->toPlainText() == QString::fromUtf8(feedback::kPlaceholder.data(),
                                                                  static_cast<qsizetype>(feedback::kPlaceholder.size())))
                        box_->clear();
                }
                break;
            default: break;
        }
        // False lets the event travel on to the box, so the key or drop that removed the hint
        // still takes effect in the emptied box.
        return false;
    }

private:
    QPlainTextEdit* box_;
    bool done_ = false;
};

void clear_hint_on_first_use(QPlainTextEdit* box) {
    // A QPlainTextEdit receives keys and input method events itself, but mouse and drag events
    // reach its viewport. One filter object watches both, so they share a single done_ flag.
    auto* clearer = new HintClearer(box);
    box->installEventFilter(clearer);
    box->viewport()->installEventFilter(clearer);
}

}  // namespace

std::shared_ptr<FeedbackDialog> open_feedback_dialog(Shell& s, FeedbackMail mail) {
    auto d = std::make_shared<FeedbackDialog>();

    auto* top = new QWidget(s.w.root, Qt::Window);
    top->setAttribute(Qt::WA_DeleteOnClose);
    top->setWindowTitle(QStringLiteral("反馈信息"));
    // A QPointer, so it turns null once closing has deleted the window. The plain widget pointers
    // in the record do not, and must not be used after that.
    d->top = top;
    ef::window_set(top, 500, 450, QPointF(0.68, 0.3), /*top=*/true, /*fixed=*/true, /*fullscreen=*/false, 0.98);

    d->text_fk = ef::textframe(top, 0.1, 30, 240, 0.8, 9, Qt::black, Qt::white,
                               std::string(feedback::kPlaceholder));
    clear_hint_on_first_use(d->text_fk);

    d->label_fk = new QLabel(QStringLiteral("(可选)输入您的邮箱,以接收反馈结果"), top);
    d->label_fk->setFont(ui_font(9));
    d->label_fk->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    set_text_colour(d->label_fk, QColor(0x44, 0x44, 0x44));
    place(d->label_fk, top, {.relx = 0.1, .y = 290, .relwidth = 0.5, .height = 20});

    d->entry_fk = new QLineEdit(top);
    d->entry_fk->setStyleSheet(QStringLiteral("QLineEdit { border: 2px groove #A0A0A0; color: black; }"));
    place(d->entry_fk, top, {.relx = 0.1, .y = 315, .relwidth = 0.4, .height = 25});

    d->but_add = make_button(top, "添加附件", false);
    place(d->but_add, top, {.relx = 0.625, .y = 315, .width = 60, .height = 25});
    d->but_del = make_button(top, "清除", false);
    place(d->but_del, top, {.relx = 0.75, .y = 315, .width = 50, .height = 25});
    d->but_tj = make_button(top, "提交反馈", true);
    place(d->but_tj, top, {.relx = 0.425, .y = 380, .width = 70, .height = 32});

    // The handlers hold the dialog's record; it goes when the window goes.
    QObject::connect(d->but_add, &QPushButton::clicked, top, [&s, d] { run_dialog_handler([&] { add_subfile(s, *d); }); });
    QObject::connect(d->but_del, &QPushButton::clicked, top, [&s, d] { run_dialog_handler([&] { del_subfile(s, *d); }); });
    // The connection keeps its own copy of mail, and with it a share of the secret store, until
    // the window is destroyed.
    QObject::connect(d->but_tj, &QPushButton::clicked, top,
                     [&s, d, mail] { run_dialog_handler([&] { tj_feedback(s, *d, mail); }); });

    top->show();
    return d;
}

void label_subfile_num(FeedbackDialog& d, std::size_t subfile_num) {
    // Labels here are see-through: the earlier label goes, so only the new count shows.
    if (d.lab_num) {
        // deleteLater only takes effect back in the event loop, so the old label is hidden at once
        // to keep two counts from overlapping.
        d.lab_num->hide();
        d.lab_num->deleteLater();
    }
    auto* label = new QLabel(QString::fromStdString(feedback::label_subfile_num(subfile_num)), d.top);
    label->setFont(ui_font(9));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    set_text_colour(label, Qt::red);
    place(label, d.top, {.relx = 0.625, .y = 290, .relwidth = 0.35, .height = 20});
    // A child added to a window that is already visible stays hidden until it is shown explicitly.
    label->show();
    d.lab_num = label;
}

QWidget* show_feedback_message(Shell& s, FeedbackDialog& d, const feedback::MessageWindow& m) {
    // Falls back to the main window when the message asks for the dialog but that window is
    // already gone.
    QWidget* over = m.over == feedback::MessageWindow::Over::dialog && d.top ? d.top.data()
                                                                             : static_cast<QWidget*>(s.w.root);
    ef::Center center = std::nullopt;  // none: centred over its parent
    if (m.center) center = QPointF(m.center->first, m.center->second);
    return ef::msgboxn(over, m.lines, m.width, m.height, Qt::black, m.font_size, center);
}

void add_subfile(Shell& s, FeedbackDialog& d) {
    const std::vector<std::string> chosen = s.desktop.choose_files();
    const feedback::AddOutcome added = feedback::add_subfile(s.dicts.subfile, chosen);
    // The count is the size of the whole list, not of this choice: two files attached before and
    // three added now give 5.
    label_subfile_num(d, s.dicts.subfile.size());
    for (const auto& w : added.windows) show_feedback_message(s, d, w);
}

void del_subfile(Shell& s, FeedbackDialog& d) {
    feedback::del_subfile(s.dicts.subfile);
    label_subfile_num(d, 0);
}

void tj_feedback(Shell& s, FeedbackDialog& d, const FeedbackMail& mail) {
    // If the user never touched the box, this text is still the hint.
    const std::string text = ef::textframe_text(d.text_fk);
    const std::string reply = d.entry_fk->text().toStdString();
    // Read again at each submission, so a changed settings file counts without reopening the
    // dialog.
    const feedback::FeedbackSettings settings = feedback::read_feedback_settings(s.config_file);
    // mail.secrets is dereferenced unchecked, so whoever opens the dialog must supply a store.
    const feedback::SubmitOutcome done =
        feedback::tj_feedback(text, reply, s.dicts.subfile, settings, *mail.secrets, mail.mailer);
    if (!done.log.empty()) std::fprintf(stderr, "vantorel：%s\n", done.log.c_str());
    // The dialog stays open whatever the outcome; only the user closes it.
    show_feedback_message(s, d, done.window);
}

}  // namespace vantorel
