/*
 * Starts a Python SMTP server as a child process and reads back the mail it stored. The
 * constructor joins the child by two pipes: its output tells the port, and its input stays open
 * until the destructor closes it to ask for the end. When the start fails, failure_ says why and
 * port_ stays 0, so check listening() before using preset(). Mail passes through files: messages()
 * lists those in folder_, and read_mail hands one to a second script and fills a ReceivedMail from
 * its lines.
 */
#include "loopback_smtp.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace mailtest {
namespace fs = std::filesystem;

namespace {
const std::string kPython = "/usr/bin/python3";
const std::string kScripts = std::string(VANTOREL_SOURCE_DIR) + "/tests/kit/mail/";
}  // namespace

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

LoopbackSmtp::LoopbackSmtp(const fs::path& folder, const std::string& user, const std::string& password)
    : folder_(folder) {
    fs::create_directories(folder_);
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
        failure_ = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    // The child must not keep the write end of its own input: with a copy open there, closing
    // stdin_fd_ would never bring it the end of input.
    posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
    posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
    const std::string script = kScripts + "smtp_server.py", dir = folder_.string();
    std::vector<char*> argv{const_cast<char*>(kPython.c_str()), const_cast<char*>(script.c_str()),
                            const_cast<char*>(dir.c_str()), const_cast<char*>(user.c_str()),
                            const_cast<char*>(password.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kPython.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    // The parent's copy must go, or a server that dies early would give no end of output and the
    // loop below would wait out its 30 seconds.
    close(out_pipe[1]);
    stdin_fd_ = in_pipe[1];
    if (rc != 0) {
        failure_ = "cannot start " + kPython;
        close(out_pipe[0]);
        return;
    }
    pid_ = pid;

    // The server prints "READY <port>" once it listens.
    std::string line;
    pollfd pfd{out_pipe[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&pfd, 1, 30000) > 0) {
        char buf[128];
        const ssize_t n = read(out_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out_pipe[0]);
    // For "READY 2525" the digits start at 6, and stoi stops at the line break.
    if (line.rfind("READY ", 0) == 0) port_ = std::stoi(line.substr(6));
    else failure_ = "server did not start: " + line;
}

LoopbackSmtp::~LoopbackSmtp() {
    if (stdin_fd_ >= 0) close(stdin_fd_);  // the server stops when its input closes
    // Without a child pid_ is -1, and kill(-1) would signal every process this user may reach.
    if (pid_ <= 0) return;
    // 100 waits of 50 ms give the server about five seconds to stop; after SIGKILL the last
    // waitpid collects it, so no zombie is left.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

std::vector<fs::path> LoopbackSmtp::messages() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder_))
        if (e.path().extension() == ".eml") out.push_back(e.path());
    // Directory order is unspecified; sorting gives the order of arrival as far as the file names
    // follow it.
    std::sort(out.begin(), out.end());
    return out;
}

ReceivedMail read_mail(const fs::path& eml, std::string& parse_error) {
    ReceivedMail mail;
    const fs::path out = eml.parent_path() / (eml.stem().string() + ".parts");
    const std::string cmd = kPython + " '" + kScripts + "check_mail.py' '" + eml.string() + "' '" + out.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) {
        parse_error = "cannot run check_mail.py";
        return mail;
    }
    std::string text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    if (pclose(p) != 0) parse_error = "check_mail.py failed";

    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        // Cut at the first colon only, so a time such as 19:03:17 stays whole in the value.
        const std::string key = line.substr(0, colon), value = line.substr(colon + 1);
        if (key == "from") mail.from = value;
        else if (key == "to") mail.to = value;
        else if (key == "subject") mail.subject = value;
        else if (key == "date") mail.date = value;
        else if (key == "message-id") mail.message_id = value;
        else if (key == "body") mail.body.push_back(value);
        else if (key == "attachment") {
            // attachment:<n>:<filename>:<name>; the test's names hold no ":".
            const auto a = value.find(':'), b = value.find(':', a + 1);
            ReceivedAttachment att;
            // For 0:a.txt:b.txt the colons are at 1 and 7, so filename is the 5 characters from 2,
            // name starts at 8 and the bytes come from 0.bin.
            att.filename = value.substr(a + 1, b - a - 1);
            att.name = value.substr(b + 1);
            att.bytes = read_file(out / (value.substr(0, a) + ".bin"));
            mail.attachments.push_back(std::move(att));
        }
    }
    fs::path json = eml;
    json.replace_extension(".json");
    mail.envelope = read_file(json);
    return mail;
}

}  // namespace mailtest
