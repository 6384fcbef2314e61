#include "table/xlsx/xml_scan.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "table/text/decode.h"

namespace vantorel {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes that end a tag's name (space or '/'), and bytes where the walk over a tag's
// attributes stops (a quote or '>').
struct ByteSet {
    bool at[256] = {};
    constexpr ByteSet(std::string_view bytes) {
        for (char c : bytes) at[static_cast<unsigned char>(c)] = true;
    }
};
constexpr ByteSet kNameEnd(" \t\r\n/");
constexpr ByteSet kTagStop("\"'>");

// XML holds no NUL character: it becomes U+FFFD like any other code point XML cannot hold.
void append_xml_char(std::string& out, std::uint32_t cp) {
    append_utf8(out, cp == 0 ? 0xFFFD : cp);  // surrogates and values past U+10FFFF: U+FFFD too
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code point of a `_xHHHH_` escape at `i`, or -1.
long x_escape(const std::string& s, std::size_t i) {
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
    long v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int h = hex_digit(s[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

}  // namespace

bool next_tag(std::string_view x, std::size_t pos, XmlTag& tag, bool& malformed) {
    malformed = false;
    const char* const b = x.data();
    const std::size_t n = x.size();
    for (;;) {
        if (pos >= n) return false;
        // Tags mostly follow one another or a short value: a few bytes are looked at here
        // before the library's search takes over.
        std::size_t lt = pos;
        for (const std::size_t stop = std::min(n, pos + 16); lt < stop && b[lt] != '<';) ++lt;
        if (lt == n) return false;
        if (b[lt] != '<') {
            const void* hit = std::memchr(b + lt, '<', n - lt);
            if (!hit) return false;
            lt = static_cast<std::size_t>(static_cast<const char*>(hit) - b);
        }
        if (lt + 1 >= n) {
            malformed = true;
            return false;
        }
        const char first = b[lt + 1];
        if (first == '!' || first == '?') {
            // A comment, CDATA section, declaration or instruction: passed over whole.
            std::string_view ender = ">";
            std::size_t from = lt + 2;
            if (first == '?') ender = "?>";
            else if (x.compare(lt, 4, "<!--") == 0) ender = "-->", from = lt + 4;
            else if (x.compare(lt, 9, "<![CDATA[") == 0) ender = "]]>", from = lt + 9;
            const std::size_t e = x.find(ender, from);
            if (e == std::string_view::npos) {
                malformed = true;
                return false;
            }
            pos = e + ender.size();
            continue;
        }
        // The name, then the closing '>' outside quoted attribute values.
        std::size_t n0 = lt + 1;
        tag.closing = first == '/';
        if (tag.closing) ++n0;
        std::size_t i = n0;
        for (;;) {
            while (i < n && !kTagStop.at[static_cast<unsigned char>(b[i])]) ++i;
            if (i >= n || b[i] == '>') break;
            const void* close = std::memchr(b + i + 1, b[i], n - i - 1);  // the end of a quoted value
            if (!close) {
                i = n;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const char*>(close) - b) + 1;
        }
        if (i >= n) {
            malformed = true;
            return false;
        }
        std::size_t name_end = n0;
        while (name_end < i && !kNameEnd.at[static_cast<unsigned char>(b[name_end])]) ++name_end;
        tag.begin = lt;
        tag.end = i + 1;
        tag.qname = x.substr(n0, name_end - n0);
        tag.self_closing = !tag.closing && b[i - 1] == '/' && i - 1 >= name_end;
        tag.attrs = x.substr(name_end, i - name_end - (tag.self_closing ? 1 : 0));
        return true;
    }
}

bool next_attr(std::string_view a, std::size_t& i, std::string_view& name, std::string_view& value) {
    while (i < a.size() && is_space(a[i])) ++i;
    const std::size_t ns = i;
    while (i < a.size() && a[i] != '=' && !is_space(a[i])) ++i;
    name = a.substr(ns, i - ns);
    while (i < a.size() && is_space(a[i])) ++i;
    if (i >= a.size() || a[i] != '=') return false;
    ++i;
    while (i < a.size() && is_space(a[i])) ++i;
    if (i >= a.size() || (a[i] != '"' && a[i] != '\'')) return false;
    const char q = a[i++];
    const std::size_t vs = i;
    while (i < a.size() && a[i] != q) ++i;
    if (i >= a.size()) return false;
    value = a.substr(vs, i - vs);
    ++i;
    return true;
}

std::string_view find_attr(std::string_view a, std::string_view local, bool prefixed) {
    std::size_t i = 0;
    std::string_view name, value;
    while (next_attr(a, i, name, value)) {
        // A name with a colon is looked up whole (xmlns:x); others by their local part.
        if (local.find(':') != std::string_view::npos ? name == local
                                                      : local_name(name) == local && name.substr(0, 5) != "xmlns" &&
                                                            (!prefixed || name.find(':') != std::string_view::npos))
            return value;
    }
    return {};
}

std::string attr_text(std::string_view attrs, std::string_view local, bool prefixed) {
    return xml_unescape(find_attr(attrs, local, prefixed));
}

void append_unescaped(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            return;
        }
        out.append(s.substr(i, amp - i));
        i = amp;
        const std::size_t semi = s.find(';', i);
        if (semi == std::string_view::npos || semi - i > 12) {
            out += '&';
            ++i;
            continue;
        }
        const std::string_view e = s.substr(i + 1, semi - i - 1);
        if (e == "amp") out += '&';
        else if (e == "lt") out += '<';
        else if (e == "gt") out += '>';
        else if (e == "quot") out += '"';
        else if (e == "apos") out += '\'';
        else if (e.size() > 1 && e[0] == '#') {
            std::uint32_t cp = 0;
            const bool hex = e[1] == 'x' || e[1] == 'X';
            const std::string_view digits = e.substr(hex ? 2 : 1);
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
                out += '&';
                ++i;
                continue;
            }
            append_xml_char(out, cp);
        } else {
            out += '&';
            ++i;
            continue;
        }
        i = semi + 1;
    }
}

std::string xml_unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    append_unescaped(out, s);
    return out;
}

void decode_x_escapes(std::string& s) {
    std::size_t i = s.find("_x");
    if (i == std::string::npos) return;
    std::string out(s, 0, i);
    while (i < s.size()) {
        long cp = s[i] == '_' ? x_escape(s, i) : -1;
        if (cp < 0) {
            out += s[i++];
            continue;
        }
        i += 7;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const long low = x_escape(s, i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 7;
            }
        }
        append_xml_char(out, static_cast<std::uint32_t>(cp));
    }
    s.swap(out);
}

bool XmlCursor::understood(std::string_view requires_, std::string_view choice_attrs, const Alternate& a) const {
    bool any = false;
    for (std::size_t i = 0; i < requires_.size();) {
        while (i < requires_.size() && is_space(requires_[i])) ++i;
        const std::size_t b = i;
        while (i < requires_.size() && !is_space(requires_[i])) ++i;
        if (i == b) break;
        const std::string_view prefix = requires_.substr(b, i - b);
        const std::string xmlns = "xmlns:" + std::string(prefix);
        std::string_view ns = find_attr(choice_attrs, xmlns);
        if (ns.empty()) ns = find_attr(a.attrs, xmlns);
        if (ns.empty()) ns = find_attr(root_attrs_, xmlns);
        if (ns != "http://schemas.openxmlformats.org/spreadsheetml/2006/main" &&
            ns != "http://purl.oclc.org/ooxml/spreadsheetml/main")
            return false;
        any = true;
    }
    return any;
}

bool XmlCursor::next(XmlTag& t) {
    for (;;) {
        bool bad = false;
        if (!next_tag(x_, pos_, t, bad)) {
            malformed_ = malformed_ || bad;
            return false;
        }
        pos_ = t.end;
        if (!seen_root_ && !t.closing) {
            seen_root_ = true;
            root_attrs_ = t.attrs;
        }
        const std::string_view n = t.name();
        if (!alt_.empty() && alt_.back().branch.empty()) {
            // Directly inside an AlternateContent: pick a branch, pass over the others.
            Alternate& a = alt_.back();
            if (t.closing) {
                if (n == "AlternateContent") alt_.pop_back();
                continue;
            }
            if (t.self_closing) continue;
            if (!a.chosen && ((n == "Choice" && understood(find_attr(t.attrs, "Requires"), t.attrs, a)) ||
                              n == "Fallback")) {
                a.chosen = true;
                a.branch = t.qname;
                continue;
            }
            if (!skip(t)) return false;
            continue;
        }
        if (!alt_.empty() && t.closing && t.qname == alt_.back().branch) {
            alt_.back().branch = {};
            continue;
        }
        if (n == "AlternateContent" && !t.closing) {
            if (!t.self_closing) alt_.push_back({t.attrs, {}, false});
            continue;
        }
        return true;
    }
}

bool XmlCursor::skip(const XmlTag& open) {
    if (open.self_closing || open.closing) return true;
    std::size_t depth = 1;
    XmlTag t;
    bool bad = false;
    while (next_tag(x_, pos_, t, bad)) {
        pos_ = t.end;
        if (t.closing) {
            if (--depth == 0) return true;
        } else if (!t.self_closing) {
            ++depth;
        }
    }
    malformed_ = true;
    return false;
}

bool XmlCursor::text_view(const XmlTag& open, std::string& scratch, std::string_view& out) {
    out = {};
    if (open.self_closing || open.closing) return true;
    const char* const b = x_.data();
    const std::size_t n = x_.size();
    // A value is mostly a few plain bytes and the end tag.
    std::size_t lt = pos_;
    while (lt < n && b[lt] != '<' && b[lt] != '&') ++lt;
    XmlTag t;
    bool bad = false;
    if (lt + 1 < n && b[lt] == '<' && b[lt + 1] == '/' && next_tag(x_, lt, t, bad) && t.begin == lt) {
        out = x_.substr(pos_, lt - pos_);
        pos_ = t.end;
        return true;
    }
    scratch.clear();
    if (!text(open, scratch)) return false;
    out = scratch;
    return true;
}

bool XmlCursor::text(const XmlTag& open, std::string& out) {
    if (open.self_closing || open.closing) return true;
    std::size_t depth = 0;
    std::size_t p = pos_;
    for (;;) {
        const std::size_t lt = x_.find('<', p);
        if (lt == std::string_view::npos) break;
        append_unescaped(out, x_.substr(p, lt - p));
        if (x_.compare(lt, 9, "<![CDATA[") == 0) {
            const std::size_t e = x_.find("]]>", lt + 9);
            if (e == std::string_view::npos) break;
            out.append(x_.substr(lt + 9, e - lt - 9));
            p = e + 3;
            continue;
        }
        const bool comment = x_.compare(lt, 4, "<!--") == 0;
        if (comment || x_.compare(lt, 2, "<?") == 0) {
            const std::size_t e = x_.find(comment ? "-->" : "?>", lt + 2);
            if (e == std::string_view::npos) break;
            p = e + (comment ? 3 : 2);
            continue;
        }
        XmlTag t;
        bool bad = false;
        if (!next_tag(x_, lt, t, bad) || t.begin != lt) break;
        p = t.end;
        if (t.closing) {
            if (depth == 0) {
                pos_ = p;
                return true;
            }
            --depth;
        } else if (!t.self_closing) {
            ++depth;
        }
    }
    malformed_ = true;
    return false;
}

}  // namespace vantorel
