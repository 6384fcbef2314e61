/*
 * Sends one mail with attachments over SMTP through libcurl and reports success or a sentence for
 * the user. Email_send drives it: the preset becomes an endpoint, the addresses are checked, the
 * attachments are read into memory, the message is built as one string, and only then does
 * send_with_curl open a connection. A refusal at an early step therefore leaves nothing sent. Text
 * from libcurl, the server or an exception's what() passes through scrub_secret before it is
 * returned.
 */
#include "kit/mail/email_send.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "kit/mail/mail_message.h"
#include "kit/mail/utf8_path.h"

namespace kestrix::quorvel {
namespace {

// What went wrong, in words for the user.
std::string failure_sentence(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return "找不到邮件服务器，请检查网络连接";
    case CURLE_COULDNT_CONNECT: return "无法连接邮件服务器，请检查网络连接";
    case CURLE_OPERATION_TIMEDOUT: return "连接邮件服务器超时";
    case CURLE_LOGIN_DENIED: return "邮件服务器拒绝登录，发信邮箱或授权码有误";
    case CURLE_PEER_FAILED_VERIFICATION: return "邮件服务器的证书未通过校验";
    case CURLE_SSL_CONNECT_ERROR: return "无法与邮件服务器建立加密连接";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return "与邮件服务器的连接中断";
    case CURLE_UPLOAD_FAILED: return "邮件服务器拒收这封邮件";
    default: return "发送过程中出错";
    }
}

std::string random_hex(size_t bytes) {
    // Seeded once per process; the clock is mixed in so that runs differ even where random_device
    // gives a fixed sequence. Each byte makes two digits, so random_hex(12) returns 24.
    static std::mt19937_64 gen{std::random_device{}() ^
                               static_cast<unsigned long long>(
                                   std::chrono::steady_clock::now().time_since_epoch().count())};
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes; ++i) {
        const auto v = static_cast<unsigned>(gen() & 0xFF);
        out += hex[v >> 4];
        out += hex[v & 15];
    }
    return out;
}

std::string message_id_for(const std::string& sender) {
    // Without an '@', find returns npos and adding 1 wraps to 0, so the whole sender is tested as
    // a domain.
    std::string domain = sender.substr(sender.find('@') + 1);
    const bool usable = !domain.empty() && std::all_of(domain.begin(), domain.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    });
    if (!usable) domain = "vantorel.invalid";
    return random_hex(16) + "@" + domain;
}

bool parse_port(const std::string& s, long& port) {
    // The five-digit limit keeps stol from overflowing. `port` is already written when 0 or 70000
    // is refused, so use it only after a true result.
    if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    port = std::stol(s);
    return port >= 1 && port <= 65535;
}

// Reads a whole file; on failure returns false with a reason naming the file.
bool read_whole_file(const std::string& path, std::string& bytes, std::string& reason) {
    std::error_code ec;
    const auto p = utf8_path(path);
    if (!std::filesystem::is_regular_file(p, ec)) {
        reason = "附件不存在或不是文件：" + path;
        return false;
    }
    const auto size = std::filesystem::file_size(p, ec);
    std::ifstream in(p, std::ios::binary);
    // file_size returns a huge value on failure, so `ec` has to be tested before the resize below.
    if (ec || !in) {
        reason = "无法打开附件：" + path;
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A short count means the file shrank after its size was taken or could not be read through; a
    // byte still left means it grew. Either way the copy would be damaged.
    if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::ifstream::traits_type::eof()) {
        reason = "读取附件时文件发生了变化或无法读取：" + path;
        return false;
    }
    return true;
}

// The read position in the message, handed to libcurl as callback data. It borrows the string,
// which has to outlive the transfer.
struct Upload {
    const std::string* data;
    size_t pos = 0;
};

size_t read_upload(char* buffer, size_t size, size_t nitems, void* userdata) {
    auto* up = static_cast<Upload*>(userdata);
    // The minimum keeps `pos` from passing the end: with a 16-byte buffer, 40 bytes go out as 16,
    // 16 and 8. A return of 0 signals the end of the data.
    const size_t n = std::min(size * nitems, up->data->size() - up->pos);
    std::copy_n(up->data->data() + up->pos, n, buffer);
    up->pos += n;
    return n;
}

// Keeps the server's replies (never what we send: that holds the login).
int collect_replies(CURL*, curl_infotype type, char* data, size_t size, void* userdata) {
    if (type != CURLINFO_HEADER_IN) return 0;
    auto* replies = static_cast<std::vector<std::string>*>(userdata);
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) replies->push_back(std::move(line));
    // Drops the oldest line, because the newest is the one a failure message quotes.
    if (replies->size() > 20) replies->erase(replies->begin());
    return 0;
}

// The search goes on behind the inserted text, so a replacement that contains `what` cannot loop
// forever. An empty `what` would match at every position, hence the early return.
void replace_all(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

void global_init() {
    static std::once_flag once;
    // curl_easy_init would otherwise run the global set-up itself, which is not guaranteed to be
    // thread-safe.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandles {
    CURL* curl = nullptr;
    curl_slist* rcpt = nullptr;
    ~CurlHandles() {
        if (rcpt) curl_slist_free_all(rcpt);
        if (curl) curl_easy_cleanup(curl);
    }
};

MailResult send_with_curl(const SmtpEndpoint& endpoint, const std::string& username, const std::string& password,
                          const std::vector<std::string>& recipients, const std::string& message) {
    global_init();
    CurlHandles h;
    h.curl = curl_easy_init();
    if (!h.curl) return {false, "邮件发送失败：无法初始化网络库"};
    CURL* c = h.curl;
    char errbuf[CURL_ERROR_SIZE] = {0};
    std::vector<std::string> replies;
    Upload upload{&message};

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_URL, endpoint.url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    // Limits the transfer to the one scheme the endpoint asks for.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, endpoint.tls ? "smtps" : "smtp");
#else
    curl_easy_setopt(c, CURLOPT_PROTOCOLS, endpoint.tls ? CURLPROTO_SMTPS : CURLPROTO_SMTP);
#endif
    if (endpoint.tls) {
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate's name match the host; VERIFYPEER alone would
        // accept a valid certificate issued for some other host.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef _WIN32
        curl_easy_setopt(c, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    } else {
        // Loopback only: no proxy from the environment may stand in between.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    // An empty password skips the login; `username` still serves as the envelope sender.
    if (!password.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, username.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
    }
    const std::string from = "<" + username + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    for (const auto& r : recipients) h.rcpt = curl_slist_append(h.rcpt, ("<" + r + ">").c_str());
    // libcurl stores only the pointer to this list, so the list has to stay alive until the
    // transfer ends.
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, h.rcpt);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    // Keeps libcurl from using signals for its timeouts, which do not mix with a program of
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // There is no limit on the total time: a large mail may take as long as it needs, but staying
    // under 1 byte per second for 60 seconds ends it as a timeout.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // Without verbose mode libcurl does not call the debug function, and `replies` would stay
    // empty.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, collect_replies);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &replies);

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return {true, {}};

    // Our sentence first, the library's own text after it.
    std::string reason = "邮件发送失败：" + failure_sentence(rc);
    std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    if (!detail.empty()) reason += "（" + detail + "）";
    // SMTP failure replies start with 4 or 5, so a last line beginning with 535 is quoted, while
    // one beginning with 250 is left out.
    if (!replies.empty() && replies.back().size() >= 3 && replies.back()[0] >= '4' && replies.back()[0] <= '5')
        reason += "（服务器回复：" + replies.back() + "）";
    return {false, scrub_secret(reason, username, password)};
}

}  // namespace

std::variant<SmtpEndpoint, std::string> resolve_smtp_preset(const std::string& smtp) {
    if (smtp == "qq") return SmtpEndpoint{"smtps://smtp.qq.com:465", true};
    const std::string prefix = "loopback:";
    if (smtp.rfind(prefix, 0) == 0) {
        const std::string rest = smtp.substr(prefix.size());
        std::string host = "127.0.0.1", port_text = rest;
        // "loopback:[::1]:2525" gives the host [::1] and port 2525, and "loopback:2525" keeps the
        // default host. With any other host nothing is cut off, so `port_text` holds more than
        // digits and parse_port refuses it.
        for (const std::string spelled : {"127.0.0.1:", "[::1]:"}) {
            if (rest.rfind(spelled, 0) == 0) {
                host = spelled.substr(0, spelled.size() - 1);
                port_text = rest.substr(spelled.size());
            }
        }
        long port = 0;
        if (!parse_port(port_text, port))
            return "不加密的 SMTP 只允许发往本机回环地址（127.0.0.1 或 ::1）：" + rest;
        return SmtpEndpoint{"smtp://" + host + ":" + std::to_string(port), false};
    }
    // Implicit TLS to this computer, the certificate checked against the system's trusted roots
    // for the name "localhost": how the tests reach a loopback server the way the real one is.
    const std::string tls_prefix = "loopback-tls:";
    // The "loopback:" test above does not catch this preset, since '-' stands where it expects
    // ':'.
    if (smtp.rfind(tls_prefix, 0) == 0) {
        long port = 0;
        if (!parse_port(smtp.substr(tls_prefix.size()), port)) return "邮件服务端口无效：" + smtp;
        return SmtpEndpoint{"smtps://localhost:" + std::to_string(port), true};
    }
    return "未知的邮件服务预设：" + smtp;
}

// The login may travel as PLAIN, with or without an authorisation identity, or as LOGIN, so the
// encoded forms are masked as well as the bare password.
std::string scrub_secret(std::string text, const std::string& username, const std::string& password) {
    if (password.empty()) return text;
    // Built by count, because a "\0" literal would turn into an empty string and the encoded forms
    // would not match.
    const std::string nul(1, '\0');
    const std::string forms[] = {
        base64_encode(nul + username + nul + password),
        base64_encode(username + nul + username + nul + password),
        base64_encode(password),
        password,
    };
    // The bare password goes last: replaced earlier, it could break up an encoded form that
    // happens to contain it, and the rest would remain.
    for (const auto& f : forms) replace_all(text, f, "***");
    return text;
}

MailResult Email_send(const std::string& username, const std::string& password, const std::string& subject,
                      const std::vector<std::string>& contents, const std::vector<std::string>& receivers,
                      const std::vector<std::string>& accs, const std::vector<std::string>& file_pathname,
                      const std::string& smtp) {
    try {
        const auto endpoint = resolve_smtp_preset(smtp);
        if (const auto* refused = std::get_if<std::string>(&endpoint)) return {false, *refused};

        if (!is_plain_mailbox(username)) return {false, "发件邮箱地址无效：" + username};
        if (receivers.empty()) return {false, "没有收件人"};
        std::vector<std::string> recipients;
        // SMTP delivers to the envelope, not to the headers, so the copy addresses must be in this
        // list too.
        for (const auto* list : {&receivers, &accs}) {
            for (const auto& r : *list) {
                if (!is_plain_mailbox(r)) return {false, "收件邮箱地址无效：" + r};
                recipients.push_back(r);
            }
        }

        MailParts parts;
        parts.from = username;
        parts.to = receivers;
        parts.cc = accs;
        parts.subject = subject;
        parts.body_lines = contents;
        parts.date = std::chrono::system_clock::now();
        parts.message_id = message_id_for(username);
        parts.boundary = "=_vantorel_" + random_hex(12);
        for (const auto& path : file_pathname) {
            MailAttachment a;
            std::string why;
            if (!read_whole_file(path, a.bytes, why)) return {false, why};
            a.file_name = utf8_file_name(path);
            parts.attachments.push_back(std::move(a));
        }
        const std::string message = build_message(parts);
        // The message already holds the attachments, so dropping the raw bytes lowers memory use
        // during the transfer.
        parts.attachments.clear();
        return send_with_curl(std::get<SmtpEndpoint>(endpoint), username, password, recipients, message);
    } catch (const std::bad_alloc&) {
        // Has to come before the handler for std::exception, its base class, to be reported on its
        // own.
        return {false, "邮件发送失败：内存不足，附件可能过大"};
    } catch (const std::exception& e) {
        return {false, scrub_secret(std::string("邮件发送失败：") + e.what(), username, password)};
    }
}

}  // namespace kestrix::quorvel
