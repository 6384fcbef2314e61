// Submits one feedback mail the way the feedback dialog does, from the Windows build: the
// authorisation code from the system's credential store, the mail through libcurl and
// Schannel. The driver (feedback_tls.py) starts the server and reads what arrived.
//
//   feedback_send SMTP_PRESET SENDER RECEIVER [ATTACHMENT...]
//
// Prints the lines of the one message box, UTF-8, and exits 0 when the mail was sent.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/mail/feedback.h"
#include "kit/secrets/system_store.h"

namespace {

// The command line as UTF-16, each argument as UTF-8: narrow argv would pass through the
// ANSI code page and lose Chinese names.
std::vector<std::string> utf8_arguments() {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) {
        const std::u8string u = std::filesystem::path(wide[i]).u8string();
        args.emplace_back(u.begin(), u.end());
    }
    LocalFree(wide);
    return args;
}

}  // namespace

int main() {
    const auto args = utf8_arguments();
    if (args.size() < 4) {
        std::fputs("usage: feedback_send SMTP_PRESET SENDER RECEIVER [ATTACHMENT...]\n", stderr);
        return 2;
    }
    vantorel::feedback::FeedbackSettings settings;
    settings.smtp = args[1];
    settings.feedback_sender = args[2];
    settings.feedback_receiver = args[3];
    const std::vector<std::string> attachments(args.begin() + 4, args.end());
    const auto secrets = kestrix::make_system_secret_store();
    const auto done = vantorel::feedback::tj_feedback("Windows 版的反馈：中文与 Latin 文字", "reply@example.com",
                                                      attachments, settings, *secrets);
    for (const auto& line : done.window.lines) std::printf("%s\n", line.c_str());
    if (!done.log.empty()) std::fprintf(stderr, "%s\n", done.log.c_str());
    return done.sent ? 0 : 1;
}
