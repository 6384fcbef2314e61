/*
 * Turns the raw bytes of one XML part into UTF-8 text with LF line ends, then walks its tags
 * without building a tree. Data runs from xml_part_text to an XmlCursor over its result: next()
 * takes raw tags from next_tag, records namespaces through declare() and filters AlternateContent
 * branches before giving a tag. Names and raw attribute values are views into the scanned text,
 * which must stay unchanged while they are used. Position, element depth and bindings move
 * together: text(), text_view() and skip() must directly follow the next() that gave their start
 * tag, since they lower the depth by one for it.
 */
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
    // Indexed by byte value 0 to 255. The casts to unsigned char keep bytes from 0x80 up from
    // becoming negative indexes where char is signed.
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
    // The length test comes first so that the indexes after it stay inside the string. An escape
    // takes exactly seven bytes: "_x000D_" gives 13. Four hex digits reach 0xFFFF at most, so -1
    // cannot be mistaken for a value.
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

// Keeps no state between calls: the caller goes on by passing tag.end as the next position. After
// a false return the tag may be partly written and must not be used.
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
            // The ender is searched for after the whole opener; otherwise the two dashes that open
            // a comment could also count as the dashes that close it.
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
            // A quote moves the walk to just past its partner, so a '>' inside an attribute value
            // does not end the tag. A quote without a partner sets i to n and is reported as a tag
            // that never ends.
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
        // For an empty tag "c" without attributes starting at offset 0, the name ends at 2, on the
        // '/', and '>' is at 3: attrs gets 3 - 2 - 1 = 0 bytes. Requiring the '/' to lie at or
        // after name_end keeps that length from wrapping below zero.
        tag.self_closing = !tag.closing && b[i - 1] == '/' && i - 1 >= name_end;
        tag.attrs = x.substr(name_end, i - name_end - (tag.self_closing ? 1 : 0));
        return true;
    }
}

// White space around '=' is accepted. From ' r="A1" s="2"' the first call gives r and A1 and
// leaves i at 7, just past the closing quote, where the next call starts. Text that is no
// attribute ends the walk, so attributes after it are not reached. Values are given raw, with
// their references still in them.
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

// The first match wins, and an empty result does not tell an absent attribute from one with an
// empty value. This goes by spelling alone; XmlCursor::attr is the lookup that resolves prefixes
// to namespaces.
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

// Runs once and does not look at its own output again: "&amp;lt;" gives "&lt;" and no further. A
// reference that is unknown or malformed is no error: its '&' is copied and the scan goes on at
// the next byte, so it comes out as written.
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
        // A code point written in plain hex needs a distance of 9 at most ("&#x10FFFF;"), so 12
        // leaves room for it, while a bare '&' with a ';' far behind it stays text.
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
            // from_chars reports a number too large for 32 bits, but just stops at a byte that is
            // no digit; the pointer test catches that. "&#65;" and "&#x41;" both give A, while
            // "&#6z;" stays as written.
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

// Decoded output is not scanned again, which is what makes an escaped underscore work: in
// "_x005F_x000D_" the first seven bytes give "_", the rest no longer starts with an underscore and
// is copied, and the result is the literal text "_x000D_".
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
        // A character past U+FFFF takes two escapes: "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. If no low half follows, only the first escape is consumed and what
        // comes next is read on its own.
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

// Other and None differ in effect: XmlCursor::in() accepts None as whatever namespace the reader
// asks for, but refuses Other unless adopt() has given that URI a meaning.
XmlNs xml_ns_of(std::string_view uri) {
    if (uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
        uri == "http://purl.oclc.org/ooxml/spreadsheetml/main")
        return XmlNs::Main;
    if (uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
        uri == "http://purl.oclc.org/ooxml/officeDocument/relationships")
        return XmlNs::OfficeRels;
    if (uri == "http://schemas.openxmlformats.org/package/2006/relationships") return XmlNs::PackageRels;
    if (uri == "http://schemas.openxmlformats.org/package/2006/content-types") return XmlNs::ContentTypes;
    if (uri == "http://schemas.openxmlformats.org/markup-compatibility/2006") return XmlNs::Markup;
    if (uri == "urn:schemas-microsoft-com:office:spreadsheet") return XmlNs::Ss2003;
    // An empty default namespace takes the default away again.
    return uri.empty() ? XmlNs::None : XmlNs::Other;
}

// Searched from the back, so an inner declaration of a prefix hides an outer one. default_ns_
// holds the current default, so names without a prefix need no search.
XmlNs XmlCursor::prefix_ns(std::string_view prefix) const {
    if (prefix.empty()) return default_ns_;
    for (std::size_t i = bindings_.size(); i-- > 0;)
        if (same_name(bindings_[i].prefix, prefix)) return bindings_[i].ns;
    return XmlNs::None;
}

// Bindings are pushed in order of depth, so those of ended elements lie at the back and the loop
// can stop at the first one still in scope. Only when a default declaration was dropped must the
// enclosing default be looked up again.
void XmlCursor::drop_ended_slow() {
    bool dflt = false;
    while (!bindings_.empty() && bindings_.back().depth > depth_) {
        dflt = dflt || bindings_.back().prefix.empty();
        bindings_.pop_back();
    }
    if (dflt) {
        default_ns_ = XmlNs::None;
        for (std::size_t i = bindings_.size(); i-- > 0;)
            if (bindings_[i].prefix.empty()) {
                default_ns_ = bindings_[i].ns;
                break;
            }
    }
}

// The depth is that of the element carrying the attributes; its bindings hold until depth_ falls
// below it. An empty default declaration is pushed too, as None, so that the outer default comes
// back when the element ends.
void XmlCursor::declare(std::string_view attrs, std::size_t depth) {
    std::size_t i = 0;
    std::string_view name, value;
    while (next_attr(attrs, i, name, value)) {
        if (name.size() < 5 || std::memcmp(name.data(), "xmlns", 5) != 0) continue;
        XmlNs ns = xml_ns_of(value);
        // A URI taken over by adopt() keeps its adopted meaning when an inner element declares it
        // again.
        if (ns == XmlNs::Other && !adopted_uri_.empty() && value == adopted_uri_) ns = adopted_;
        if (name.size() == 5) {
            default_ns_ = ns;
            bindings_.push_back({{}, value, ns, depth});
        } else if (name[5] == ':' && name.size() > 6) {
            bindings_.push_back({name.substr(6), value, ns, depth});
        }
    }
}

// Does nothing when the root is in a known namespace or in none. next() has already recorded the
// root's declarations as Other, so they are rewritten here; the remembered URI lets declare()
// treat later ones alike.
void XmlCursor::adopt(const XmlTag& root, XmlNs as) {
    if (ns(root) != XmlNs::Other) return;
    const std::size_t local = root.name().size();
    const std::string_view prefix =
        local == root.qname.size() ? std::string_view() : root.qname.substr(0, root.qname.size() - local - 1);
    for (std::size_t i = bindings_.size(); i-- > 0;)
        if (same_name(bindings_[i].prefix, prefix)) {
            adopted_uri_ = bindings_[i].uri;
            break;
        }
    adopted_ = as;
    for (Binding& b : bindings_)
        if (b.uri == adopted_uri_) b.ns = as;
    // default_ns_ is a copy of the binding's value, so it has to change along with it.
    if (prefix.empty()) default_ns_ = as;
}

// Names are first tested for ending in the wanted local part, so prefixes are resolved only for
// likely candidates. With want None, a prefixed match is merely remembered, because an attribute
// without a prefix may still follow and takes precedence.
std::string_view XmlCursor::attr(const XmlTag& t, std::string_view local, XmlNs want) const {
    std::size_t i = 0;
    std::string_view name, value, fallback;
    bool have_fallback = false;
    while (next_attr(t.attrs, i, name, value)) {
        if (name.size() < local.size() || std::memcmp(name.data() + name.size() - local.size(), local.data(), local.size()) != 0)
            continue;
        if (name.size() == local.size()) {
            if (want == XmlNs::None) return value;
            continue;
        }
        // The byte before the match must be the colon: for the local name id, "r:id" passes and
        // "r:uid" does not.
        if (name[name.size() - local.size() - 1] != ':') continue;
        const std::string_view prefix = name.substr(0, name.size() - local.size() - 1);
        if (prefix == "xmlns" || prefix.find(':') != std::string_view::npos) continue;
        const XmlNs n = prefix_ns(prefix);
        const bool fits = want == XmlNs::None ? n == ns(t) || n == XmlNs::None : n == want || n == XmlNs::None;
        if (!fits) continue;
        if (want != XmlNs::None) return value;
        if (!have_fallback) fallback = value, have_fallback = true;
    }
    return fallback;
}

// One prefix bound to anything but Main refuses the whole list, and an empty list is refused too,
// so a Choice without Requires is not taken.
bool XmlCursor::understood(std::string_view requires_) const {
    bool any = false;
    for (std::size_t i = 0; i < requires_.size();) {
        while (i < requires_.size() && is_space(requires_[i])) ++i;
        const std::size_t b = i;
        while (i < requires_.size() && !is_space(requires_[i])) ++i;
        if (i == b) break;
        if (prefix_ns(requires_.substr(b, i - b)) != XmlNs::Main) return false;
        any = true;
    }
    return any;
}

bool XmlCursor::next(XmlTag& t) {
    for (;;) {
        // Has to run before the next tag is read: a following sibling raises depth_ again, and the
        // ended element's declarations would then seem to be in scope for it.
        drop_ended();
        bool bad = false;
        if (!next_tag(x_, pos_, t, bad)) {
            malformed_ = malformed_ || bad;
            return false;
        }
        pos_ = t.end;
        if (t.closing) {
            left();  // its declarations stay in scope until the next step
        } else {
            // Declarations are rare past the root: one search of the attributes finds none.
            if (t.attrs.size() > 5 && t.attrs.find("xmlns") != std::string_view::npos) declare(t.attrs, depth_ + 1);
            // A self-closing tag's declarations are made at depth_ + 1 while depth_ stays as it
            // is, so they hold for this tag and go at the next step.
            if (!t.self_closing) ++depth_;
        }
        const std::string_view n = t.name();
        // alt_ is a stack because a branch may hold an AlternateContent of its own. An empty
        // branch in the top entry means the walk stands between that entry's branches.
        if (!alt_.empty() && alt_.back().branch.empty()) {
            // Directly inside an AlternateContent: pick a branch, pass over the others.
            Alternate& a = alt_.back();
            if (t.closing) {
                if (n == "AlternateContent") alt_.pop_back();
                continue;
            }
            if (t.self_closing) continue;
            if (!a.chosen && in(t, XmlNs::Markup) &&
                ((n == "Choice" && understood(find_attr(t.attrs, "Requires"))) || n == "Fallback")) {
                // Stays set after the branch has ended, so the Choice and Fallback elements that
                // follow are skipped.
                a.chosen = true;
                a.branch = t.qname;
                continue;
            }
            // depth_ was raised for this tag above; skip() lowers it again.
            if (!skip(t)) return false;
            continue;
        }
        // Clearing the branch name puts the walk back between branches, without giving this end
        // tag to the caller.
        if (!alt_.empty() && t.closing && t.qname == alt_.back().branch) {
            alt_.back().branch = {};
            continue;
        }
        if (n == "AlternateContent" && !t.closing && in(t, XmlNs::Markup)) {
            if (!t.self_closing) alt_.push_back({{}, false});
            continue;
        }
        return true;
    }
}

// Counts start and end tags without comparing their names, beginning with 1 for the open element.
// Inner tags come from next_tag rather than next(), so they neither change depth_ nor add
// bindings, and the single left() accounts for the open element alone.
bool XmlCursor::skip(const XmlTag& open) {
    if (open.self_closing || open.closing) return true;
    std::size_t depth = 1;
    XmlTag t;
    bool bad = false;
    while (next_tag(x_, pos_, t, bad)) {
        pos_ = t.end;
        if (t.closing) {
            if (--depth == 0) {
                left();
                return true;
            }
        } else if (!t.self_closing) {
            ++depth;
        }
    }
    malformed_ = true;
    return false;
}

// The result points into the document or into the scratch string; in the second case it holds only
// until that string is changed, as by another call using it.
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
    // Taken only when the first '<' or '&' begins an end tag. Otherwise pos_ has not moved, so
    // text() below can read the element from its start.
    if (lt + 1 < n && b[lt] == '<' && b[lt + 1] == '/' && next_tag(x_, lt, t, bad) && t.begin == lt) {
        out = x_.substr(pos_, lt - pos_);
        pos_ = t.end;
        left();
        return true;
    }
    scratch.clear();
    if (!text(open, scratch)) return false;
    out = scratch;
    return true;
}

// Text inside nested elements is included: depth counts them, and the end tag met at depth 0 is
// the one that closes the open element. On failure pos_ stays where it was, but the output may
// already hold part of the text.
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
            // Copied without unescaping: inside a CDATA section "&lt;" is four plain characters.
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
        // next_tag passes over declarations by itself. A tag that begins later than lt means one
        // stood here; it counts as malformed, so the text between is not silently lost.
        if (!next_tag(x_, lt, t, bad) || t.begin != lt) break;
        p = t.end;
        if (t.closing) {
            if (depth == 0) {
                pos_ = p;
                left();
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

// For example "a\r\nb\rc", six bytes, becomes "a\nb\nc", five. An empty piece leaves a pending CR
// pending.
std::size_t XmlLineEnds::apply(const char* in, std::size_t n, char* out) {
    std::size_t i = 0, o = 0;
    if (after_cr_ && n > 0) {
        after_cr_ = false;
        if (in[0] == '\n') i = 1;  // the LF of a CR LF that the last piece cut
    }
    while (i < n) {
        const void* hit = std::memchr(in + i, '\r', n - i);
        const std::size_t cr = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - in) : n;
        // In place the two ranges may overlap, hence memmove. The write offset never passes the
        // read offset, so input not yet read is not overwritten; until a CR LF has shrunk the text
        // there is nothing to move.
        if (out + o != in + i) std::memmove(out + o, in + i, cr - i);
        o += cr - i;
        if (cr == n) break;
        out[o++] = '\n';
        i = cr + 1;
        // The LF for this CR is already written; the flag only makes the next call drop an LF that
        // opens its piece.
        if (i == n) after_cr_ = true;
        else if (in[i] == '\n') ++i;
    }
    return o;
}

namespace {

// Where the root element's start tag begins: line ends in the declaration, comments and
// white space before it change nothing that is read (Excel ends its declaration with CR LF).
std::size_t prolog_end(std::string_view x) {
    std::size_t p = 0;
    for (;;) {
        const std::size_t lt = x.find('<', p);
        // Giving 0 makes the caller look for a CR from the first byte on, so nothing is left out
        // when no root tag is found.
        if (lt == std::string_view::npos || lt + 1 >= x.size()) return 0;
        const char c = x[lt + 1];
        if (c != '?' && c != '!') return lt;
        const std::string_view ender = c == '?' ? "?>" : x.compare(lt, 4, "<!--") == 0 ? "-->" : ">";
        const std::size_t e = x.find(ender, lt + 2);
        if (e == std::string_view::npos) return 0;
        p = e + ender.size();
    }
}

// The encoding named by the XML declaration at the start of `x` (after a byte-order mark);
// empty when there is none.
std::string_view declared_encoding(std::string_view x) {
    if (x.substr(0, 3) == "\xEF\xBB\xBF") x.remove_prefix(3);
    if (x.substr(0, 5) != "<?xml") return {};
    const std::size_t end = x.find("?>");
    if (end == std::string_view::npos) return {};
    // What follows the declaration's opening five characters has the form of attributes, so
    // next_attr can read it.
    const std::string_view decl = x.substr(5, end - 5);
    std::size_t i = 0;
    std::string_view name, value;
    while (next_attr(decl, i, name, value))
        if (name == "encoding") return value;
    return {};
}

bool same_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Adding 32 turns 'A' (65) into 'a' (97). Other bytes are compared as they are, whatever
        // the locale.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// 0: no UTF-16; 1: little-endian; 2: big-endian. `bom` tells whether a byte-order mark leads.
int utf16_order(std::string_view h, bool& bom) {
    bom = false;
    if (h.size() >= 2 && h[0] == '\xFF' && h[1] == '\xFE') return bom = true, 1;
    if (h.size() >= 2 && h[0] == '\xFE' && h[1] == '\xFF') return bom = true, 2;
    // No mark: the document's first character, '<', and an ASCII character after it.
    if (h.size() >= 4 && h[0] == '<' && h[1] == 0 && h[2] != 0 && static_cast<unsigned char>(h[2]) < 0x80 && h[3] == 0)
        return 1;
    if (h.size() >= 4 && h[0] == 0 && h[1] == '<' && h[2] == 0 && h[3] != 0 && static_cast<unsigned char>(h[3]) < 0x80)
        return 2;
    return 0;
}

bool is_utf32(std::string_view h) {
    // Has to be asked before utf16_order, because the little-endian UTF-32 mark FF FE 00 00 begins
    // with the UTF-16 mark FF FE. The lengths are given because the literals hold NUL bytes, at
    // which a string_view made from the bare literal would end.
    return h.size() >= 4 && ((h.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) ||
                             h.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4) ||
                             h.substr(0, 4) == std::string_view("<\0\0\0", 4) ||
                             h.substr(0, 4) == std::string_view("\0\0\0<", 4));
}

}  // namespace

// The result is a view of the raw bytes, of the writable buffer or of the owned string, so
// whichever was used must outlive the scan.
bool xml_part_text(std::string_view raw, std::string& owned, std::string_view& out, std::string& why, char* writable) {
    out = {};
    if (is_utf32(raw)) {
        why = "XML 使用 UTF-32 编码，无法读取（只能读取 UTF-8 或 UTF-16 编码的 XML）";
        return false;
    }
    bool bom = false;
    if (const int order = utf16_order(raw, bom)) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data());
        std::size_t i = bom ? 2 : 0;
        const std::size_t n = raw.size();
        if ((n - i) % 2) {
            why = "XML 使用 UTF-16 编码，但字节数为奇数（文件被截断或已损坏）";
            return false;
        }
        // Offsets of the high and low byte within a unit: 1 and 0 for little-endian, 0 and 1 for
        // big-endian.
        const int hi = order == 2 ? 0 : 1, lo = 1 - hi;
        owned.clear();
        // Room for one and a half bytes per unit: 2000 bytes of input reserve 1000 * 3 / 2 + 16 =
        // 1516. This is only an estimate; the string grows when more characters need three bytes.
        owned.reserve((n - i) / 2 * 3 / 2 + 16);
        for (; i < n; i += 2) {
            char32_t c = static_cast<char32_t>(p[i + hi] << 8 | p[i + lo]);
            if (c < 0x80 && c != 0) {
                owned += static_cast<char>(c);
                continue;
            }
            // The bound makes sure both bytes of a second unit are there. That unit is consumed
            // only when it completes the pair; otherwise the next turn reads it on its own.
            if (c >= 0xD800 && c <= 0xDBFF && i + 3 < n) {
                const char32_t d = static_cast<char32_t>(p[i + 2 + hi] << 8 | p[i + 2 + lo]);
                if (d >= 0xDC00 && d <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                    i += 2;
                }
            }
            append_xml_char(owned, c);  // an unpaired surrogate and NUL become U+FFFD
        }
        XmlLineEnds ends;
        // Done after conversion, when a CR is a single byte again; the text shrinks within the
        // same string.
        owned.resize(ends.apply(owned.data(), owned.size(), owned.data()));
        out = owned;
        return true;
    }

    const std::string_view enc = declared_encoding(raw);
    if (!enc.empty() && !same_ascii_nocase(enc, "UTF-8") && !same_ascii_nocase(enc, "UTF8") &&
        !(enc.size() >= 6 && same_ascii_nocase(enc.substr(0, 6), "UTF-16"))) {
        // Text in another encoding reads alike only while it is ASCII.
        for (const char c : raw)
            if (static_cast<unsigned char>(c) >= 0x80) {
                why = "XML 声明使用 " + std::string(enc.substr(0, 40)) +
                      " 编码，无法读取（只能读取 UTF-8 或 UTF-16 编码的 XML）";
                return false;
            }
    }

    const std::size_t body = prolog_end(raw);
    const void* cr = std::memchr(raw.data() + body, '\r', raw.size() - body);
    if (!cr) {
        // A UTF-8 byte-order mark stays in the view; next_tag looks for the first '<' and so
        // passes over it.
        out = raw;
        return true;
    }
    const std::size_t from = static_cast<std::size_t>(static_cast<const char*>(cr) - raw.data());
    XmlLineEnds ends;
    char* dst;
    // In place, the bytes before the first CR are already where they belong. The other branch has
    // to copy them, since apply() starts at that CR.
    if (writable && writable == raw.data()) {
        dst = writable;
    } else {
        owned.resize(raw.size());
        dst = owned.data();
        std::memcpy(dst, raw.data(), from);
    }
    // The owned string keeps its full size, so the text's real length is in the view alone.
    const std::size_t n = from + ends.apply(raw.data() + from, raw.size() - from, dst + from);
    out = std::string_view(dst, n);
    return true;
}

}  // namespace vantorel
