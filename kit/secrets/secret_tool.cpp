// vantorel-secret: stores the feedback mailbox's SMTP authorisation code in the operating
// system's credential store (service "Vantorel", key "feedback_auth_code").
//
//   vantorel-secret            reads the code from standard input (one line) and stores it
//   vantorel-secret --check    says whether a code is stored, without showing it
//
// The code is never echoed, printed or written to a file.
#include <cstdio>
#include <iostream>
#include <string>

#include "kit/mail/secret_store.h"
#include "kit/secrets/system_store.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QCoreApplication>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Hides what is typed while it is read from a terminal; restores the terminal afterwards.
class NoEcho {
public:
    NoEcho() {
#ifdef _WIN32
        handle_ = GetStdHandle(STD_INPUT_HANDLE);
        if (GetConsoleMode(handle_, &mode_)) {
            active_ = true;
            SetConsoleMode(handle_, mode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        }
#else
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &mode_) == 0) {
            active_ = true;
            termios quiet = mode_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
#endif
    }
    ~NoEcho() {
        if (!active_) return;
#ifdef _WIN32
        SetConsoleMode(handle_, mode_);
#else
        tcsetattr(STDIN_FILENO, TCSANOW, &mode_);
#endif
        std::fputs("\n", stderr);
    }
    bool interactive() const { return active_; }

private:
    bool active_ = false;
#ifdef _WIN32
    HANDLE handle_ = nullptr;
    DWORD mode_ = 0;
#else
    termios mode_{};
#endif
};

#ifdef _WIN32
// The messages are UTF-8: the console shows them so while the tool runs, then gets its own code
// page back.
class ConsoleUtf8 {
public:
    ConsoleUtf8() : before_(GetConsoleOutputCP()) {
        if (before_) SetConsoleOutputCP(CP_UTF8);
    }
    ~ConsoleUtf8() {
        if (before_) SetConsoleOutputCP(before_);
    }

private:
    UINT before_;
};
#endif

std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    ConsoleUtf8 utf8_console;
#else
    QCoreApplication app(argc, argv);  // QtKeychain waits for the store in Qt's event loop
#endif
    const auto store = kestrix::make_system_secret_store();
    const std::string key = kestrix::kFeedbackAuthCodeKey;

    if (argc == 2 && std::string(argv[1]) == "--check") {
        const auto r = store->get(key);
        if (r.status == kestrix::SecretRead::Status::failed) {
            std::cerr << "vantorel-secret：" << r.reason << "\n";
            return 2;
        }
        const bool stored = r.status == kestrix::SecretRead::Status::found && !r.value.empty();
        std::cout << key << (stored ? "：已保存\n" : "：未保存\n");
        return stored ? 0 : 1;
    }
    if (argc != 1) {
        std::cerr << "用法：vantorel-secret [--check]\n"
                     "  不带参数：从标准输入读取一行授权码，以 " << key << " 的名称保存到系统凭据库。\n"
                     "  --check：查看系统凭据库中是否已保存授权码。\n";
        return 2;
    }

    std::string code;
    {
        NoEcho quiet;
        if (quiet.interactive()) std::fputs("feedback_auth_code: ", stderr);
        std::getline(std::cin, code);
    }
    code = trim(code);
    if (code.empty()) {
        std::cerr << "vantorel-secret：标准输入中没有读到授权码，未保存任何内容\n";
        return 2;
    }
    if (const auto failure = store->set(key, code)) {
        std::cerr << "vantorel-secret：" << *failure << "\n";
        return 2;
    }
    std::cout << key << "：已保存\n";
    return 0;
}
