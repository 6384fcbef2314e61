// The feedback dialog (Help → "用户反馈"): the feedback text, an optional reply address and
// attachments, sent as one mail to the maintainers.
//
// The window holds only its widgets. The attachment list is dicts.subfile: it outlives every
// dialog, and every open dialog works on the same list. What the buttons do is decided in
// kit/mail/feedback.h; the handlers here read the widgets, call it, and show what it returns.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

#include "kit/mail/feedback.h"
#include "kit/mail/secret_store.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vantorel {

struct Shell;

// What a submission reaches outside the window: the credential store that holds
// feedback_auth_code, and the mail call. Settings come from the shell's settings file.
struct FeedbackMail {
    std::shared_ptr<kestrix::SecretStore> secrets;
    feedback::Mailer mailer;  // empty: Email_send
};

// The operating system's credential store and Email_send.
FeedbackMail system_feedback_mail();

// The widgets of one feedback dialog, by their names. They live as long as `top`.
struct FeedbackDialog {
    QPointer<QWidget> top;             // "反馈信息", a child window of the main window
    QPlainTextEdit* text_fk = nullptr;  // the feedback text, starts with the placeholder
    QLabel* label_fk = nullptr;         // "(可选)输入您的邮箱,以接收反馈结果"
    QLineEdit* entry_fk = nullptr;      // the reply address
    QPushButton* but_add = nullptr;     // "添加附件"
    QPushButton* but_del = nullptr;     // "清除"
    QPushButton* but_tj = nullptr;      // "提交反馈"
    QPointer<QLabel> lab_num;           // the latest count label; none until a button is used
};

// Builds and shows a new feedback dialog over the main window. Each call opens one more.
std::shared_ptr<FeedbackDialog> open_feedback_dialog(Shell& s, FeedbackMail mail);

// The handlers of the three buttons.
// "添加附件": chooses files, appends them to dicts.subfile, shows the count and the warnings.
void add_subfile(Shell& s, FeedbackDialog& d);
// "清除": empties dicts.subfile and shows the count 0.
void del_subfile(Shell& s, FeedbackDialog& d);
// "提交反馈": checks, sends one mail (the thread waits for it), shows the outcome.
void tj_feedback(Shell& s, FeedbackDialog& d, const FeedbackMail& mail);

// Places a new count label "已添加附件：N个" over the earlier one.
void label_subfile_num(FeedbackDialog& d, std::size_t subfile_num);

// Shows one message window of the feedback logic, over the dialog or the main window.
QWidget* show_feedback_message(Shell& s, FeedbackDialog& d, const feedback::MessageWindow& m);

}  // namespace vantorel
