// Building one Internet mail message (MIME, multipart/mixed) in memory: headers with
// non-ASCII text encoded so that common mail clients show it intact, a text/plain body
// and base64 attachments. Pure functions without I/O, so each piece can be checked alone.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kestrix::quorvel {

struct MailAttachment {
    std::string file_name;  // UTF-8, as the receiver should see it
    std::string bytes;      // the file's content
};

struct MailParts {
    std::string from;                     // sender mailbox
    std::vector<std::string> to;          // receivers
    std::vector<std::string> cc;          // copy receivers; no Cc header when empty
    std::string subject;                  // UTF-8
    std::vector<std::string> body_lines;  // UTF-8, one line each, in order
    std::vector<MailAttachment> attachments;
    std::chrono::system_clock::time_point date;
    std::string message_id;  // without angle brackets
    std::string boundary;    // multipart boundary; must not occur in any part
};

// Standard base64; with wrap, lines of 76 characters ending in CRLF.
std::string base64_encode(std::string_view data, bool wrap = false);

// RFC 2047 header text: plain printable ASCII stays as it is; anything else becomes
// "B" encoded words of at most 75 characters, never splitting a UTF-8 character,
// separated by folding white space (CRLF SP).
std::string encode_header_text(std::string_view utf8);

// Content-Disposition parameters naming an attachment: filename="x" for plain ASCII,
// else RFC 2231 filename*=UTF-8''... (split into numbered sections when long).
std::string disposition_filename(std::string_view utf8_name);

// Content-Type parameter name=... for clients that only read the older form: quoted
// plain ASCII, or RFC 2047 encoded words inside the quotes.
std::string content_type_name(std::string_view utf8_name);

// "Tue, 15 Dec 2026 19:03:17 +0000" (RFC 5322, UTC).
std::string format_mail_date(std::chrono::system_clock::time_point t);

// True when s can stand in an address header and the SMTP envelope: no control
// characters, blanks, angle brackets, commas, semicolons or quotes, and one "@" with
// text on both sides.
bool is_plain_mailbox(std::string_view s);

// The whole message, CRLF line ends, ready for SMTP DATA.
std::string build_message(const MailParts& parts);

}  // namespace kestrix::quorvel
