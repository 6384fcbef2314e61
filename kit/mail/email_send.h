// Sending one mail through an SMTP account (libcurl).
//
//   auto r = kestrix::quorvel::Email_send(sender, auth_code, subject, lines, {receiver}, {}, paths, "qq");
//   if (!r.ok) show(r.reason);
//
// Presets for `smtp`:
//   "qq"                      smtp.qq.com, port 465, TLS from the first byte, certificate and host name checked.
//   "loopback:<port>"         plain SMTP to 127.0.0.1 (for tests against a local server);
//   "loopback:127.0.0.1:<port>", "loopback:[::1]:<port>"
//                             the same with the address spelled out. No other host is accepted
//                             without TLS.
// The call blocks until the server has taken the mail or the attempt has failed.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace kestrix::quorvel {

struct MailResult {
    bool ok = false;
    // Why the mail was not sent, for the user; never holds the password.
    std::string reason;
};

// Sends one mail from `username` (logged in with `password`) to `receivers` and the copy
// receivers `accs`. The body holds `contents`, one line each, in order; every path of
// `file_pathname` becomes one attachment named after the file, in list order, repeats
// included.
MailResult Email_send(const std::string& username, const std::string& password, const std::string& subject,
                      const std::vector<std::string>& contents, const std::vector<std::string>& receivers,
                      const std::vector<std::string>& accs, const std::vector<std::string>& file_pathname,
                      const std::string& smtp = "qq");

struct SmtpEndpoint {
    std::string url;  // smtps://host:port or smtp://address:port
    bool tls = false;
};

// The endpoint behind a preset, or the reason it is refused.
std::variant<SmtpEndpoint, std::string> resolve_smtp_preset(const std::string& smtp);

// `text` with every appearance of the password, and of the forms in which SMTP login
// carries it, replaced by "***".
std::string scrub_secret(std::string text, const std::string& username, const std::string& password);

}  // namespace kestrix::quorvel
