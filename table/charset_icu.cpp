// The code-page seam served by ICU (every platform but Windows).
#include "table/charset.h"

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
        const char32_t cp = c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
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
        // ICU stops after consuming the bad sequence; step back to its first byte.
        std::size_t at = static_cast<std::size_t>(source - in.data());
        int8_t len = 0;
        char bad[32];
        UErrorCode e2 = U_ZERO_ERROR;
        ucnv_getInvalidChars(from.get(), bad, &len, &e2);
        if (U_SUCCESS(e2) && static_cast<std::size_t>(len) <= at) at -= static_cast<std::size_t>(len);
        r.bad_at = at < in.size() ? at : in.size();
        out.resize(static_cast<std::size_t>(target - out.data()));
        return r;
    }
    out.resize(static_cast<std::size_t>(target - out.data()));
    r.ok = true;
    return r;
}

}  // namespace vantorel::charset
