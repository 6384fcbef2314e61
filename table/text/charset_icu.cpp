// The code-page seam served by ICU (every platform but Windows).
#include "table/text/charset.h"

#include "kit/core/utf8.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>

namespace vantorel::charset {

namespace {

struct CloseConverter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// ICU's name for a Windows code page.
std::string icu_name(unsigned codepage) {
    switch (codepage) {
        case 54936: return "GB18030";
        case 936: return "windows-936-2000";
        case 950: return "windows-950-2000";
        case 932: return "windows-31j";
        case 949: return "windows-949-2000";
        case 951: return "Big5-HKSCS";
        case 20932: return "EUC-JP";
        case 10000: return "macintosh";
        case 65001: return "UTF-8";
        default: return "windows-" + std::to_string(codepage);
    }
}

Converter open(unsigned codepage) {
    UErrorCode err = U_ZERO_ERROR;
    Converter c(ucnv_open(icu_name(codepage).c_str(), &err));
    if (U_FAILURE(err) || !c) {
        err = U_ZERO_ERROR;
        c.reset(ucnv_open(("cp" + std::to_string(codepage)).c_str(), &err));
        if (U_FAILURE(err)) c.reset();
    }
    return c;
}

// True when the bytes from `at` to the end are the start of a sequence that the end cuts short:
// the converter takes them all without an error while it waits for more input.
bool cut_short(unsigned codepage, std::string_view in, std::size_t at) {
    Converter from = open(codepage);
    if (!from || at >= in.size()) return false;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    UChar units[8];
    UChar* target = units;
    const char* source = in.data() + at;
    ucnv_toUnicode(from.get(), &target, units + 8, &source, in.data() + in.size(), nullptr, false, &err);
    return U_SUCCESS(err) && target == units && source == in.data() + in.size();
}

// Where the first bad sequence of `in` starts: right after the last character that converts.
// (The stream converter's position after an error is no guide: it may have read past the bad
// byte already.)
std::size_t bad_start(unsigned codepage, std::string_view in) {
    Converter from = open(codepage);
    if (!from) return 0;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    constexpr int kUnits = 1 << 14;
    UChar units[kUnits];
    int32_t offsets[kUnits];
    const char* source = in.data();
    const char* const end = in.data() + in.size();
    std::size_t last_start = 0;
    bool any = false;
    for (;;) {
        const std::size_t base = static_cast<std::size_t>(source - in.data());
        UChar* target = units;
        err = U_ZERO_ERROR;
        ucnv_toUnicode(from.get(), &target, units + kUnits, &source, end, offsets, true, &err);
        const std::ptrdiff_t produced = target - units;
        for (std::ptrdiff_t i = produced; i-- > 0;) {
            if (offsets[i] >= 0) {
                last_start = base + static_cast<std::size_t>(offsets[i]);
                any = true;
                break;
            }
        }
        if (err != U_BUFFER_OVERFLOW_ERROR) break;
    }
    if (!any) return 0;
    // The last good character's length: the shortest run from its start that converts whole.
    for (std::size_t len = 1; len <= 4 && last_start + len <= in.size(); ++len) {
        Converter probe = open(codepage);
        UErrorCode e = U_ZERO_ERROR;
        ucnv_setToUCallBack(probe.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
        UChar one[4];
        UChar* t = one;
        const char* s = in.data() + last_start;
        ucnv_toUnicode(probe.get(), &t, one + 4, &s, s + len, nullptr, true, &e);
        if (U_SUCCESS(e) && t > one) return last_start + len;
    }
    return last_start + 1;
}

std::size_t first_bad(unsigned codepage, std::string_view in) {
    const std::size_t at = bad_start(codepage, in);
    return cut_short(codepage, in, at) ? in.size() : at;
}

// Windows-1252 as the system converts it: the five bytes the standard leaves undefined
// (81, 8D, 8F, 90, 9D) stand for the C1 controls of the same number, so no byte fails.
void cp1252_to_utf8(std::string_view in, std::string& out) {
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    out.reserve(out.size() + in.size() * 2);
    for (const char ch : in) {
        const auto c = static_cast<unsigned char>(ch);
        kestrix::utf8_append(out, c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c);
    }
}

// ICU's Big5-HKSCS table gives private-use characters for 36 characters that Unicode has
// since assigned (the CJK strokes, four letters with two marks, a few ideographs): they are
// set to the assigned characters, as HKSCS-2008 maps them.
void hkscs_assigned(std::string& out, std::size_t from) {
    struct Assigned {
        char16_t pua;
        char16_t to[2];
    };
    static constexpr Assigned table[] = {
        {0xF303, {0x31C0}}, {0xF304, {0x31C1}}, {0xF305, {0x31C2}}, {0xF306, {0x31C3}}, {0xF307, {0x31C4}},
        {0xF309, {0x31C5}}, {0xF30C, {0x31C6}}, {0xF30D, {0x31C7}}, {0xF310, {0x31C8}}, {0xF312, {0x31C9}},
        {0xF313, {0x31CA}}, {0xF314, {0x31CB}}, {0xF315, {0x31CC}}, {0xF317, {0x31CD}}, {0xF318, {0x31CE}},
        {0xF325, {0x00CA, 0x0304}}, {0xF327, {0x00CA, 0x030C}}, {0xF344, {0x00EA, 0x0304}},
        {0xF346, {0x00EA, 0x030C}}, {0xF34A, {0x23DA}}, {0xF34B, {0x23DB}}, {0xF57A, {0x9FA6}},
        {0xF5A4, {0x9FA7}}, {0xF5AB, {0x9FA8}}, {0xF5CC, {0x9FA9}}, {0xF5CE, {0x9FAA}}, {0xF5D0, {0x9FAB}},
        {0xF5D5, {0x9FAC}}, {0xF5EC, {0x9FAD}}, {0xF5ED, {0x9FAE}}, {0xF5EF, {0x9FAF}}, {0xF602, {0x9FB2}},
        {0xF61C, {0x9FB3}}, {0xF7E5, {0x31CF}}, {0xF7EB, {0x9FB0}}, {0xF7ED, {0x9FB1}},
    };
    // Private use U+E000-U+F8FF is EE 80 80 - EF A3 BF in UTF-8: only EF leads are in the table.
    if (out.find('\xEF', from) == std::string::npos) return;
    std::string fixed;
    fixed.reserve(out.size() - from);
    for (std::size_t i = from; i < out.size();) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c == 0xEF && i + 2 < out.size()) {
            const char16_t cp = static_cast<char16_t>(((c & 0x0Fu) << 12) |
                                                      ((static_cast<unsigned char>(out[i + 1]) & 0x3Fu) << 6) |
                                                      (static_cast<unsigned char>(out[i + 2]) & 0x3Fu));
            const Assigned* hit = nullptr;
            for (const Assigned& a : table)
                if (a.pua == cp) hit = &a;
            if (hit) {
                for (const char16_t u : hit->to)
                    if (u) kestrix::utf8_append(fixed, u);
                i += 3;
                continue;
            }
        }
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        fixed.append(out, i, len);
        i += len;
    }
    out.resize(from);
    out += fixed;
}

}  // namespace

bool available(unsigned codepage) { return static_cast<bool>(open(codepage)); }

unsigned system_codepage() { return 0; }

Converted to_utf8(unsigned codepage, std::string_view in, std::string& out) {
    Converted r;
    if (codepage == 1252) {
        cp1252_to_utf8(in, out);
        r.ok = true;
        return r;
    }
    Converter from = open(codepage);
    UErrorCode err = U_ZERO_ERROR;
    Converter to(ucnv_open("UTF-8", &err));
    if (!from || U_FAILURE(err) || !to) {
        r.unavailable = true;
        return r;
    }
    ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(to.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    // One byte of a legacy code page never takes more than 3 bytes of UTF-8 (4 for 4-byte
    // GB18030 sequences, which are 4 bytes long themselves).
    const std::size_t base = out.size();
    out.resize(base + in.size() * 3 + 16);
    char* target = out.data() + base;
    const char* source = in.data();
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, in.data() + in.size(), nullptr,
                   nullptr, nullptr, nullptr, true, true, &err);
    if (U_FAILURE(err)) {
        r.bad_at = first_bad(codepage, in);
        out.resize(static_cast<std::size_t>(target - out.data()));
        return r;
    }
    out.resize(static_cast<std::size_t>(target - out.data()));
    if (codepage == kBig5Hkscs) hkscs_assigned(out, base);
    r.ok = true;
    return r;
}

}  // namespace vantorel::charset
