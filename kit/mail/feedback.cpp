/*
 * Turns the raw input of the feedback form into label texts, warning boxes and at most one mail.
 * Adding attachments changes the caller's list and rechecks it as a whole; submitting sizes the
 * same list afresh, so a file that vanished or grew in the meantime still stops the mail. Both
 * paths take their verdict from subfile_size and their boxes from the small window builders. No
 * state is kept between calls: list, settings, secret store and mailer come from the caller.
 */
#include "kit/mail/feedback.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "kit/mail/ini_reader.h"
#include "kit/mail/utf8_path.h"

namespace vantorel::feedback {
namespace {

constexpr std::uint64_t kMebibyte = 1048576;
// Far above any real list, far below overflow of bytes * 10.
constexpr std::uint64_t kByteCap = std::uint64_t{1} << 60;

// Shared shape of the three attachment warnings. tj_feedback returns two of them as well, so those
// refusals stand over the dialog while its other results go over the main window.
MessageWindow over_dialog(std::vector<std::string> lines) {
    MessageWindow w;
    w.over = MessageWindow::Over::dialog;
    w.lines = std::move(lines);
    w.width = 350;
    w.height = 180;
    w.font_size = 10;
    w.center = std::make_pair(0.75, 0.4);
    return w;
}

MessageWindow over_main(std::vector<std::string> lines, int width, int height = 180, int font_size = 10) {
    MessageWindow w;
    w.over = MessageWindow::Over::main_window;
    w.lines = std::move(lines);
    w.width = width;
    w.height = height;
    w.font_size = font_size;
    return w;
}

// `reason` is shown as it comes, so the caller must have scrubbed the password from it.
MessageWindow mail_failure(const std::string& reason) {
    return over_main({"【邮件反馈】" + reason}, 300, 200, 9);
}

// Decodes one UTF-8 character at s[i]; a malformed byte stands for itself (n = 1).
char32_t decode(std::string_view s, std::size_t i, std::size_t& n) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    n = 1;
    std::size_t len = 1;
    char32_t cp = c;
    // C0, C1, F5 and above, and lone continuation bytes start no character and fall through to the
    // single-byte return. For E3 80 80 the lead leaves 3, and the two following bytes shift it to
    // 0xC0 and then 0x3000, the ideographic space.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return c;
    // Must precede the loop: b(k) does no bounds check, and a character cut off at the end of the
    // text would be read past it.
    if (i + len > s.size()) return c;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return c;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    n = len;
    return cp;
}

// The white-space characters of Unicode text as str.isspace() knows them.
bool is_white_space(char32_t c) {
    // U+200B, the zero-width space, lies just past the 2000 to 200A range and is kept as text.
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::int64_t round_tenths_of_mebibyte(std::uint64_t bytes) {
    bytes = std::min(bytes, kByteCap);
    const std::uint64_t scaled = bytes * 10;
    std::uint64_t q = scaled / kMebibyte;
    const std::uint64_t r = scaled % kMebibyte;
    // Ties go to the even tenth: 262144 bytes (0.25 MiB) give q = 2 with exactly half left over
    // and stay at 2, while 786432 bytes (0.75 MiB) give q = 7 and move up to 8.
    if (2 * r > kMebibyte || (2 * r == kMebibyte && q % 2 == 1)) ++q;
    return static_cast<std::int64_t>(q);
}

std::string size_text(std::int64_t tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

SizeTotal subfile_size(const std::vector<std::string>& subfile) {
    SizeTotal total;
    std::uint64_t bytes = 0;
    for (const auto& path : subfile) {
        std::error_code ec;
        const auto p = kestrix::utf8_path(path);
        std::uintmax_t size = 0;
        // A folder is no regular file yet raises no error, so one is set by hand; otherwise it
        // would count as a file of 0 bytes.
        if (std::filesystem::is_regular_file(p, ec)) size = std::filesystem::file_size(p, ec);
        else if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        if (ec) {
            if (std::find(total.unreadable.begin(), total.unreadable.end(), path) == total.unreadable.end())
                total.unreadable.push_back(path);
            continue;
        }
        // Both operands are at most 2^60 here, so the sum cannot wrap before it is capped again.
        bytes = std::min<std::uint64_t>(kByteCap, bytes + std::min<std::uint64_t>(size, kByteCap));
    }
    total.tenths = round_tenths_of_mebibyte(bytes);
    return total;
}

// Counts first, then walks the list again, because the map alone would give sorted order. {b, a,
// b, a, b} yields {b, a}. Paths are compared as text, so two spellings of one file do not count as
// a repeat.
std::vector<std::string> repeated_paths(const std::vector<std::string>& files) {
    std::map<std::string, int> seen;
    for (const auto& f : files) ++seen[f];
    std::vector<std::string> out;
    for (const auto& f : files) {
        auto& n = seen[f];
        if (n > 1) {
            out.push_back(f);
            n = 0;  // named once
        }
    }
    return out;
}

std::optional<MessageWindow> dup_file_warn(const std::vector<std::string>& files) {
    auto repeated = repeated_paths(files);
    if (repeated.empty()) return std::nullopt;
    repeated.insert(repeated.begin(), "提示：以下文件被重复添加！");
    return over_dialog(std::move(repeated));
}

MessageWindow subfile_bigwarn(std::int64_t tenths) {
    return over_dialog({"提示：所选附件总大小为 " + size_text(tenths) + "M (限额50M)！"});
}

MessageWindow unreadable_warn(const std::vector<std::string>& paths) {
    std::vector<std::string> lines{"提示：以下附件已找不到或无法读取大小！"};
    lines.insert(lines.end(), paths.begin(), paths.end());
    return over_dialog(std::move(lines));
}

std::string label_subfile_num(std::size_t count) {
    return "已添加附件：" + std::to_string(count) + "个";
}

std::string remove_white_space(std::string_view typed) {
    std::string out;
    // n is set by decode in the loop body before the step uses it, and it is at least 1, so the
    // loop moves on even over malformed bytes.
    for (std::size_t i = 0, n = 0; i < typed.size(); i += n) {
        if (!is_white_space(decode(typed, i, n))) out.append(typed.substr(i, n));
    }
    return out;
}

bool is_missing_feedback(std::string_view feedback_text) {
    // An empty text is found at position 0 and so counts as missing. Text that holds the whole
    // placeholder plus something more is longer than what is searched and passes.
    return kPlaceholder.find(feedback_text) != std::string_view::npos;
}

std::size_t char_count(std::string_view utf8) {
    std::size_t count = 0;
    for (std::size_t i = 0, n = 0; i < utf8.size(); i += n, ++count) decode(utf8, i, n);
    return count;
}

std::vector<std::string> content_lines(const std::string& feedback_text, const std::string& reply_address) {
    return {"用户邮箱：" + reply_address, "反馈内容：" + feedback_text};
}

// The chosen paths stay on the list whatever the checks find. The warnings only inform;
// tj_feedback is what refuses unreadable or oversized lists, and repeats are still sent.
AddOutcome add_subfile(std::vector<std::string>& subfile, const std::vector<std::string>& chosen) {
    subfile.insert(subfile.end(), chosen.begin(), chosen.end());
    AddOutcome out;
    out.count_label = label_subfile_num(subfile.size());
    if (auto dup = dup_file_warn(subfile)) out.windows.push_back(std::move(*dup));
    const SizeTotal total = subfile_size(subfile);
    if (!total.ok()) out.windows.push_back(unreadable_warn(total.unreadable));
    else if (total.above_limit()) out.windows.push_back(subfile_bigwarn(total.tenths));
    return out;
}

std::string del_subfile(std::vector<std::string>& subfile) {
    subfile.clear();
    return label_subfile_num(0);
}

FeedbackSettings read_feedback_settings(const std::filesystem::path& config_file) {
    // An absent key and an empty value both end up as "", which tj_feedback reports as missing.
    // `smtp` keeps its default, since the file is not asked for it.
    FeedbackSettings s;
    s.feedback_sender = kestrix::read_ini_value(config_file, "feedback_sender").value_or("");
    s.feedback_receiver = kestrix::read_ini_value(config_file, "feedback_receiver").value_or("");
    return s;
}

SubmitOutcome tj_feedback(const std::string& text_fk, const std::string& entry_fk,
                          const std::vector<std::string>& subfile, const FeedbackSettings& settings,
                          kestrix::SecretStore& secrets, const Mailer& mailer) {
    // Stripping comes before the placeholder test, so a text of nothing but blanks is refused as
    // empty.
    const std::string feedback_text = remove_white_space(text_fk);
    const std::string& reply = entry_fk;
    const auto contents = content_lines(feedback_text, reply);

    if (is_missing_feedback(feedback_text)) return {over_main({"提示：请输入反馈内容！"}, 260), false};

    const SizeTotal total = subfile_size(subfile);
    if (!total.ok()) return {unreadable_warn(total.unreadable), false};
    // The limit applies to the rounded figure: 52481228 bytes still round to 500 and pass,
    // 52481229 round to 501 and are refused.
    if (total.above_limit()) return {subfile_bigwarn(total.tenths), false};

    // Missing settings come first: a store that cannot be reached matters only once the
    // settings file is complete. The store's own text goes to the log, never into the box.
    std::vector<std::string> missing;
    if (settings.feedback_sender.empty()) missing.push_back("feedback_sender");
    if (settings.feedback_receiver.empty()) missing.push_back("feedback_receiver");
    // The store is asked even when a setting is already known to be missing, so that one box can
    // name every gap. A failed read is not listed as missing; its text travels in `log`, also when
    // the missing-settings box wins.
    kestrix::SecretRead code = secrets.get(kestrix::kFeedbackAuthCodeKey);
    std::string log;
    if (code.status == kestrix::SecretRead::Status::failed)
        log = "无法从系统凭据库读取 feedback_auth_code：" + code.reason;
    else if (code.status == kestrix::SecretRead::Status::missing || code.value.empty())
        missing.push_back("feedback_auth_code");
    if (!missing.empty()) {
        std::string names;
        // With no receiver and no stored code, this gives "feedback_receiver、feedback_auth_code".
        for (const auto& m : missing) names += (names.empty() ? "" : "、") + m;
        return {over_main({"提示：反馈功能尚未配置，未发送！", "缺少设置：" + names}, 300), false, log};
    }
    if (!log.empty())
        return {over_main({"提示：无法访问系统凭据库，反馈未发送！"}, 300), false, log};

    // The conditional yields a temporary Mailer in both cases; binding it to a const reference
    // keeps it alive until the function returns.
    const Mailer& send = mailer ? mailer : Mailer(kestrix::quorvel::Email_send);
    const auto result = send(settings.feedback_sender, code.value, std::string(kSubject), contents,
                             {settings.feedback_receiver}, {}, subfile, settings.smtp);
    // The reason goes into a visible box, and an injected mailer may have put anything in it, so
    // it is scrubbed here.
    if (!result.ok)
        return {mail_failure(kestrix::quorvel::scrub_secret(result.reason, settings.feedback_sender, code.value)),
                false};

    const std::size_t n = char_count(reply);
    if (n > 7) return {over_main({"提示：反馈提交成功！", "反馈结果将发送至您的邮箱！"}, 260), true};
    if (n >= 1) return {over_main({"提示：反馈提交成功！", "您填写的邮箱可能有误，可确认后重新提交！"}, 300), true};
    return {over_main({"提示：反馈提交成功！"}, 260), true};
}

}  // namespace vantorel::feedback
