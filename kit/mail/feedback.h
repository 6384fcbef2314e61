// The feedback dialog's logic, without any window: the attachment list, its size limit,
// the warnings, and submitting one feedback mail. The dialog (app/) stays thin: each of
// its handlers reads its widgets, calls one function here and shows what comes back.
//
//   // "添加附件": ask the file chooser, then
//   auto added = vantorel::feedback::add_subfile(dicts.subfile, desktop.choose_files());
//   place_count_label(added.count_label);              // a new label, over the old one
//   for (auto& w : added.windows) show(w);             // msgboxn over the dialog
//
//   // "清除"
//   place_count_label(vantorel::feedback::del_subfile(dicts.subfile));
//
//   // "提交反馈" (blocks until the mail call returns)
//   auto settings = vantorel::feedback::read_feedback_settings("config");
//   KeychainSecretStore secrets;                       // kit/secrets
//   auto done = vantorel::feedback::tj_feedback(text_fk_all_text, entry_fk_text, dicts.subfile,
//                                               settings, secrets);
//   show(done.window);                                 // exactly one window in every outcome
//
// MessageWindow says over which window (the dialog or the main window) a box goes, its
// lines, size and font size: everything msgboxn needs. Nothing here clears the text box,
// the reply address or the attachment list; only del_subfile empties the list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/mail/email_send.h"
#include "kit/mail/secret_store.h"

namespace vantorel::feedback {

inline constexpr std::string_view kPlaceholder = "此处输入您的反馈...";
inline constexpr std::string_view kSubject = "【Vantorel】-用户反馈！";
inline constexpr std::int64_t kLimitTenths = 500;  // 50 MiB, compared after rounding to 0.1

struct MessageWindow {
    enum class Over { dialog, main_window };
    Over over = Over::main_window;
    std::vector<std::string> lines;
    int width = 260;
    int height = 180;
    int font_size = 10;
    // Centre over the parent in fractions of its size; none: the default placement.
    std::optional<std::pair<double, double>> center;
};

// Total size of the list in tenths of a mebibyte: the exact byte sum (repeats counted
// each time) rounded half to even. `unreadable` names the paths that could not be
// sized, each once, in list order; the total means nothing when it is not empty.
struct SizeTotal {
    std::int64_t tenths = 0;
    std::vector<std::string> unreadable;
    bool ok() const { return unreadable.empty(); }
    bool above_limit() const { return tenths > kLimitTenths; }
};
SizeTotal subfile_size(const std::vector<std::string>& subfile);
std::int64_t round_tenths_of_mebibyte(std::uint64_t bytes);
std::string size_text(std::int64_t tenths);  // 501 -> "50.1", 1000 -> "100.0"

// Paths standing more than once, each once, in the order of their first place.
std::vector<std::string> repeated_paths(const std::vector<std::string>& files);

std::optional<MessageWindow> dup_file_warn(const std::vector<std::string>& files);
MessageWindow subfile_bigwarn(std::int64_t tenths);
MessageWindow unreadable_warn(const std::vector<std::string>& paths);
std::string label_subfile_num(std::size_t count);  // "已添加附件：3个"

// The feedback text: `typed` without any white-space character (Unicode blanks included).
std::string remove_white_space(std::string_view typed);
// Empty, or an unbroken piece of the placeholder.
bool is_missing_feedback(std::string_view feedback_text);
std::size_t char_count(std::string_view utf8);  // characters, not bytes
std::vector<std::string> content_lines(const std::string& feedback_text, const std::string& reply_address);

struct AddOutcome {
    std::string count_label;             // always placed anew
    std::vector<MessageWindow> windows;  // duplicate warning, then size or unreadable warning
};
// Appends `chosen` (possibly nothing: a cancelled chooser) and rechecks the whole list.
AddOutcome add_subfile(std::vector<std::string>& subfile, const std::vector<std::string>& chosen);
// Empties the list; returns the count label text.
std::string del_subfile(std::vector<std::string>& subfile);

struct FeedbackSettings {
    std::string feedback_sender;
    std::string feedback_receiver;
    std::string smtp = "qq";  // mail provider preset
};
// feedback_sender and feedback_receiver from the settings file; empty when absent.
FeedbackSettings read_feedback_settings(const std::filesystem::path& config_file);

using Mailer = std::function<kestrix::quorvel::MailResult(
    const std::string& username, const std::string& password, const std::string& subject,
    const std::vector<std::string>& contents, const std::vector<std::string>& receivers,
    const std::vector<std::string>& accs, const std::vector<std::string>& file_pathname, const std::string& smtp)>;

struct SubmitOutcome {
    MessageWindow window;  // the one box to show
    bool sent = false;
    std::string log;       // for the log only (standard error), never for the box; may be empty
};
// Submits the feedback: `text_fk` is the text box's whole text, `entry_fk` the reply
// address exactly as typed. Order of checks: feedback text, attachments (found, sized,
// within the limit), missing settings (the secret included), a credential store that cannot
// be read; then one mail. `mailer` defaults to Email_send.
SubmitOutcome tj_feedback(const std::string& text_fk, const std::string& entry_fk,
                          const std::vector<std::string>& subfile, const FeedbackSettings& settings,
                          kestrix::SecretStore& secrets, const Mailer& mailer = {});

}  // namespace vantorel::feedback
