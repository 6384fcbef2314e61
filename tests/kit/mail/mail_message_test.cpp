// The pieces of a mail message, the SMTP presets and secret scrubbing.
#include <gtest/gtest.h>

#include <chrono>

#include "kit/mail/email_send.h"
#include "kit/mail/mail_message.h"

using namespace kestrix::quorvel;

namespace {

// Undoes base64 without the code under test. Characters outside the alphabet are skipped, so line
// breaks and = padding need no handling: Zg== gives 25 and 32, 12 bits in all, of which the top 8
// are 102, the letter f, and the other 4 are dropped.
std::string base64_decode(const std::string& in) {
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : in) {
        const auto i = abc.find(c);
        if (i == std::string::npos) continue;
        // v is not cleared between characters: old bits move out at the top, which is defined for
        // unsigned, and the mask below keeps just the wanted byte.
        v = (v << 6) | static_cast<unsigned>(i);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((v >> bits) & 0xFF);
        }
    }
    return out;
}

// Checks lead bytes and the continuation bytes they call for, enough to notice a character cut in
// two. Bytes 0x80 to 0xC1 cannot start a character and fail.
bool valid_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // The bound comes before the loop, so a character cut off at the end fails here and s[i +
        // k] stays inside the text.
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(MailMessage, Base64MatchesTheStandardVectorsAndWrapsAt76) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}};
    for (const auto& [in, out] : vectors) EXPECT_EQ(base64_encode(in), out);
    // 200 bytes become 268 characters: three lines of 76 and one of 40, the last with its line
    // break too.
    const std::string wrapped = base64_encode(std::string(200, '\xff'), true);
    EXPECT_EQ(wrapped.substr(76, 2), "\r\n");
    EXPECT_EQ(wrapped.substr(wrapped.size() - 2), "\r\n");
    EXPECT_EQ(base64_decode(wrapped), std::string(200, '\xff'));
}

// Every encoded word stays within 75 characters and holds whole characters only.
TEST(MailMessage, EncodedWordsAreShortAndSplitOnlyBetweenCharacters) {
    const std::string text = "【Vantorel】-用户反馈！关于导出大文件时出现无响应以及表头识别错误的问题汇总说明🙂";
    const std::string encoded = encode_header_text(text);
    std::string joined;
    size_t start = 0;
    while (start < encoded.size()) {
        size_t end = encoded.find("\r\n ", start);
        if (end == std::string::npos) end = encoded.size();
        const std::string word = encoded.substr(start, end - start);
        EXPECT_LE(word.size(), 75u) << word;
        ASSERT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
        // The prefix =?UTF-8?B? takes 10 characters and the closing ?= takes 2, hence the 12. Each
        // word is decoded alone, since a mail reader may do the same and would then show a
        // character split over two words as broken.
        const std::string piece = base64_decode(word.substr(10, word.size() - 12));
        EXPECT_TRUE(valid_utf8(piece)) << word;
        joined += piece;
        start = end + 3;
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(encode_header_text("plain subject"), "plain subject");
}

TEST(MailMessage, AttachmentNamesCannotBreakOutOfTheirHeader) {
    // A line break let through here would end the header, and the Bcc line would become a header
    // of its own.
    const std::string hostile = "x.txt\"\r\nBcc: victim@example.com\r\n\r\n";
    for (const std::string& h : {disposition_filename(hostile), content_type_name(hostile)}) {
        EXPECT_EQ(h.find('\r'), std::string::npos) << h;
        EXPECT_EQ(h.find('\n'), std::string::npos) << h;
    }
    EXPECT_EQ(disposition_filename("report.csv"), "filename=\"report.csv\"");
    EXPECT_EQ(disposition_filename("汇总 表.csv"), "filename*=UTF-8''%E6%B1%87%E6%80%BB%20%E8%A1%A8.csv");
    // A long name goes out in numbered sections, each on its own folded line.
    const std::string sections = disposition_filename(std::string(30, 'a') + std::string(30 * 3, '\xe8') + ".txt");
    EXPECT_EQ(sections.rfind("filename*0*=UTF-8''", 0), 0u);
    EXPECT_NE(sections.find(";\r\n filename*1*="), std::string::npos);
}

TEST(MailMessage, DateHeaderIsRfc5322InUtc) {
    using namespace std::chrono;
    EXPECT_EQ(format_mail_date(system_clock::time_point{}), "Thu, 01 Jan 1970 00:00:00 +0000");
    const auto t = sys_days{year{2026} / December / 15} + hours{19} + minutes{3} + seconds{17};
    EXPECT_EQ(format_mail_date(t), "Tue, 15 Dec 2026 19:03:17 +0000");
}

TEST(MailMessage, MailboxesFitForHeadersAndEnvelope) {
    for (const char* good : {"a@b.c", "12345@qq.com", "first.last+tag@example.org"}) EXPECT_TRUE(is_plain_mailbox(good)) << good;
    // A line break or a comma could turn one address into two, so such input has to be refused.
    for (const char* bad : {"", "a", "@b.c", "a@", "a@b@c", "a b@c.d", "a@b.c\r\nBcc: d@e.f", "<a@b.c>", "a@b.c,d@e.f"})
        EXPECT_FALSE(is_plain_mailbox(bad)) << bad;
}

TEST(MailPresets, OnlyLoopbackMayGoWithoutTls) {
    struct Case {
        std::string preset;
        std::string url;  // empty: refused
    };
    const Case cases[] = {
        {"qq", "smtps://smtp.qq.com:465"},
        {"loopback:2525", "smtp://127.0.0.1:2525"},
        {"loopback:127.0.0.1:25", "smtp://127.0.0.1:25"},
        {"loopback:[::1]:65535", "smtp://[::1]:65535"},
        {"loopback:0", ""},
        {"loopback:65536", ""},
        {"loopback:localhost:25", ""},
        {"loopback:10.0.0.1:25", ""},
        {"loopback:127.0.0.1:25@evil.example", ""},
        {"loopback:25/../", ""},
        {"loopback-tls:4650", "smtps://localhost:4650"},
        {"loopback-tls:127.0.0.2:25", ""},
        {"loopback-tls:0", ""},
        {"QQ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto r = resolve_smtp_preset(c.preset);
        if (c.url.empty()) {
            EXPECT_TRUE(std::holds_alternative<std::string>(r)) << c.preset;
        } else {
            ASSERT_TRUE(std::holds_alternative<SmtpEndpoint>(r)) << c.preset;
            EXPECT_EQ(std::get<SmtpEndpoint>(r).url, c.url);
            EXPECT_EQ(std::get<SmtpEndpoint>(r).tls, c.url.rfind("smtps:", 0) == 0);
        }
    }
}

TEST(MailPresets, ScrubbingRemovesThePasswordInEveryLoginForm) {
    // nul is built by count because a string made from the literal "\0" would be empty. The text
    // below holds the code as typed, in base64 alone as AUTH LOGIN sends it, and in base64 after
    // the user name as AUTH PLAIN sends it.
    const std::string user = "a@qq.com", code = "abcdefghijklmnop", nul(1, '\0');
    const std::string text = "x " + code + " y " + base64_encode(code) + " z " + base64_encode(nul + user + nul + code);
    const std::string scrubbed = scrub_secret(text, user, code);
    EXPECT_EQ(scrubbed, "x *** y *** z ***");
    EXPECT_EQ(scrub_secret("nothing to hide", user, ""), "nothing to hide");
}

}  // namespace
