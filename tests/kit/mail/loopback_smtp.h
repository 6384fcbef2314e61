// A real SMTP server on loopback for the mail tests (smtp_server.py under /usr/bin/python3,
// aiosmtpd), and Python's email parser reading what it received (check_mail.py).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mailtest {

class LoopbackSmtp {
public:
    // Starts the server saving into `folder`, accepting only user/password; waits until it listens.
    LoopbackSmtp(const std::filesystem::path& folder, const std::string& user, const std::string& password);
    ~LoopbackSmtp();  // stops the server and waits for it
    LoopbackSmtp(const LoopbackSmtp&) = delete;
    LoopbackSmtp& operator=(const LoopbackSmtp&) = delete;

    bool listening() const { return port_ > 0; }
    const std::string& failure() const { return failure_; }
    std::string preset() const { return "loopback:" + std::to_string(port_); }
    // Received messages (*.eml), in the order of arrival.
    std::vector<std::filesystem::path> messages() const;

private:
    std::filesystem::path folder_;
    int port_ = 0;
    int pid_ = -1;
    int stdin_fd_ = -1;
    std::string failure_;
};

struct ReceivedAttachment {
    std::string filename;  // from Content-Disposition
    std::string name;      // from Content-Type
    std::string bytes;
};

struct ReceivedMail {
    std::string from, to, subject, date, message_id;
    std::vector<std::string> body;
    std::vector<ReceivedAttachment> attachments;
    std::string envelope;  // the server's JSON record: sender, receivers, login user
};

// Reads a received message as a mail client would; `parse_error` says why it could not.
ReceivedMail read_mail(const std::filesystem::path& eml, std::string& parse_error);

std::string read_file(const std::filesystem::path& p);

}  // namespace mailtest
