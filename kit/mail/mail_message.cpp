/*
 * Assembles a complete mail text, headers and multipart body, from its parts. build_message drives
 * the work: subject and file names stay as they are when plain ASCII and are otherwise cut between
 * characters by split_chars and encoded, while body and attachments go through append_base64
 * straight into the growing message. Addresses, message id and boundary are written as they stand,
 * so the caller must pass them in header-ready form.
 */
#include "kit/mail/mail_message.h"

#include <algorithm>
#include <cstdio>

namespace kestrix::quorvel {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Exact output size, since append_base64 writes through a raw pointer into that space. 100 bytes
// make 136 characters; wrapped, they fill two lines, each with a CRLF, for 140 in all. Empty data
// gives 0.
size_t base64_size(size_t n, bool wrap) {
    const size_t chars = (n + 2) / 3 * 4;
    return chars + (wrap ? (chars + 75) / 76 * 2 : 0);
}

// Appends the base64 form of data to out, written in place (attachments run to tens of MB).
void append_base64(std::string& out, std::string_view data, bool wrap) {
    const size_t start = out.size();
    out.resize(start + base64_size(data.size(), wrap));
    char* o = out.data() + start;
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    size_t line = 0, i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        const unsigned v = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = kBase64[(v >> 6) & 63];
        *o++ = kBase64[v & 63];
        // A full line is 19 groups of 4, or 57 input bytes. Without wrapping, `line` stays at 0
        // throughout this loop.
        if (wrap && (line += 4) == 76) {
            *o++ = '\r';
            *o++ = '\n';
            line = 0;
        }
    }
    // One or two bytes are left over: one gives two characters and "==", two give three characters
    // and "=".
    if (i < data.size()) {
        unsigned v = unsigned{in[i]} << 16;
        if (i + 1 < data.size()) v |= unsigned{in[i + 1]} << 8;
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = i + 1 < data.size() ? kBase64[(v >> 6) & 63] : '=';
        *o++ = '=';
        line += 4;
    }
    // Closes a last line that is still open. After an exactly full line `line` is 0, so no blank
    // line is added.
    if (wrap && line > 0) {
        *o++ = '\r';
        *o++ = '\n';
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

// Byte length of the UTF-8 character starting at s[i]; a stray byte counts as one.
size_t char_length(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n = 1;
    if (c >= 0xF0 && c <= 0xF4) n = 4;
    else if (c >= 0xE0) n = c <= 0xEF ? 3 : 1;
    else if (c >= 0xC2) n = 2;
    // A character cut off by the end of the text counts as single bytes, which also keeps the loop
    // below within bounds.
    if (i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// Cuts s into pieces of whole characters whose encoded size stays within `limit`.
template <class Cost>
std::vector<std::string_view> split_chars(std::string_view s, size_t limit, Cost cost) {
    std::vector<std::string_view> pieces;
    size_t start = 0, used = 0, i = 0;
    while (i < s.size()) {
        const size_t n = char_length(s, i);
        const size_t c = cost(s.substr(i, n));
        // The used > 0 test lets a single character dearer than `limit` form a piece of its own
        // instead of leaving an empty one before it.
        if (used > 0 && used + c > limit) {
            pieces.push_back(s.substr(start, i - start));
            start = i;
            used = 0;
        }
        used += c;
        i += n;
    }
    // Empty input still yields one empty piece, so callers can rely on having at least a first
    // element.
    if (start < s.size() || pieces.empty()) pieces.push_back(s.substr(start));
    return pieces;
}

bool is_quotable_ascii(std::string_view s) {
    // Accepted text is written unfolded on one line; longer text is turned away so that the
    // callers split it.
    if (s.size() > 900) return false;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    }
    return true;
}

// RFC 2047 "B" words for s, each at most 75 characters long.
std::vector<std::string> encoded_words(std::string_view s) {
    // "=?UTF-8?B?" + 60 base64 characters + "?=" is 72; 60 base64 characters carry 45 bytes.
    std::vector<std::string> words;
    // Cutting between characters lets every word decode on its own. Twenty 3-byte characters make
    // two words, of 15 and 5 characters.
    for (auto piece : split_chars(s, 45, [](std::string_view ch) { return ch.size(); }))
        words.push_back("=?UTF-8?B?" + base64_encode(piece) + "?=");
    return words;
}

// The quote ', "%" and "*" are left out because they have a meaning of their own in the extended
// parameters that disposition_filename builds.
bool is_attr_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '&': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

std::string percent_encode(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_attr_char(c)) {
            out += ch;
        } else {
            out += '%';
            // High half first: the byte 0xE4 becomes "%E4".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

}  // namespace

std::string base64_encode(std::string_view data, bool wrap) {
    std::string out;
    append_base64(out, data, wrap);
    return out;
}

std::string encode_header_text(std::string_view utf8) {
    // Plain text holding "=?" could be taken for an encoded word by the reader, so it is encoded
    // too. So is text with a CR or LF, which therefore cannot start a new header line.
    if (is_quotable_ascii(utf8) && utf8.find("=?") == std::string_view::npos) return std::string(utf8);
    // Each further word goes on a folded line; mail readers drop the white space between adjacent
    // encoded words, so the text joins up without gaps.
    return join(encoded_words(utf8), "\r\n ");
}

std::string disposition_filename(std::string_view utf8_name) {
    if (is_quotable_ascii(utf8_name)) return "filename=\"" + std::string(utf8_name) + "\"";
    // Sections of whole characters, each kept well inside a header line.
    const auto pieces = split_chars(utf8_name, 60, [](std::string_view ch) { return percent_encode(ch).size(); });
    if (pieces.size() == 1) return "filename*=UTF-8''" + percent_encode(pieces[0]);
    std::vector<std::string> params;
    // Sections are numbered from 0 so the reader can join them in order, and only the first names
    // the character set.
    for (size_t i = 0; i < pieces.size(); ++i)
        params.push_back("filename*" + std::to_string(i) + "*=" + (i == 0 ? "UTF-8''" : "") +
                         percent_encode(pieces[i]));
    return join(params, ";\r\n ");
}

std::string content_type_name(std::string_view utf8_name) {
    if (is_quotable_ascii(utf8_name)) return "name=\"" + std::string(utf8_name) + "\"";
    return "name=\"" + join(encoded_words(utf8_name), " ") + "\"";
}

// Writes the time in UTC with fixed English names, whatever the locale. The epoch gives "Thu, 01
// Jan 1970 00:00:00 +0000".
std::string format_mail_date(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // The trailing underscore keeps the array from hiding std::chrono::days, which floor needs
    // below.
    static constexpr const char* days_[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // floor rounds towards the past, so times before 1970 also get the right day and a
    // non-negative time of day.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const weekday wd{day};
    const hh_mm_ss hms{floor<seconds>(t - day)};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d +0000", days_[wd.c_encoding()],
                  static_cast<unsigned>(ymd.day()), months[static_cast<unsigned>(ymd.month()) - 1],
                  static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    return buf;
}

// Wants exactly one "@" with something on both sides, and none of the characters that would end or
// split an address in a header list. Bytes above 0x7F pass.
bool is_plain_mailbox(std::string_view s) {
    const size_t at = s.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == s.size() || s.find('@', at + 1) != s.npos)
        return false;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '\\')
            return false;
    }
    return true;
}

std::string build_message(const MailParts& parts) {
    const std::string& b = parts.boundary;
    std::string m;
    size_t payload = 0;
    // Room for all encoded attachments plus their headers, so that large files do not make the
    // string reallocate and copy itself again and again.
    for (const auto& a : parts.attachments) payload += base64_size(a.bytes.size(), true) + 512;
    m.reserve(payload + 4096);
    m += "Date: " + format_mail_date(parts.date) + "\r\n";
    m += "From: " + parts.from + "\r\n";
    m += "To: " + join(parts.to, ", ") + "\r\n";
    if (!parts.cc.empty()) m += "Cc: " + join(parts.cc, ", ") + "\r\n";
    m += "Subject: " + encode_header_text(parts.subject) + "\r\n";
    m += "Message-ID: <" + parts.message_id + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n";

    std::string body;
    for (const auto& line : parts.body_lines) body += line + "\r\n";
    m += "--" + b + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n\r\n";
    // Base64 lets body lines have any length and any UTF-8 text. Its alphabet has no "-", so
    // encoded content cannot be mistaken for a "--" boundary line.
    append_base64(m, body, true);

    for (const auto& a : parts.attachments) {
        m += "--" + b + "\r\n";
        m += "Content-Type: application/octet-stream; " + content_type_name(a.file_name) + "\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment;\r\n " + disposition_filename(a.file_name) + "\r\n\r\n";
        // Wrapped output ends with CRLF, so the next boundary starts on a line of its own; for an
        // empty file the blank line after the headers does that.
        append_base64(m, a.bytes, true);
    }
    // The two closing dashes mark the end of the last part; this line must follow all attachments.
    m += "--" + b + "--\r\n";
    return m;
}

}  // namespace kestrix::quorvel
