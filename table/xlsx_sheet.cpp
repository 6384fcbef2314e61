/*
 * Turns spreadsheet XML into calls on a SheetCells without building a tree. next_tag() hands out
 * tags as views into the text, and its callers move `pos` to the tag's end or past a whole element
 * they have dealt with. first_sheet_part() follows relationships from the package root to the
 * workbook and on to its first sheet. scan_sheet_xml() reads such a sheet part, while
 * scan_xml2003() reads a single document that carries its styles with it. Rows and columns are
 * 1-based in the XML and 0-based here.
 */
#include "table/xlsx_sheet.h"

#include "table/decode.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace vantorel {

namespace {

using Attrs = std::vector<std::pair<std::string_view, std::string_view>>;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Prefixes vary between writers, so elements are compared without them: "x:row" and "row" both
// give "row".
std::string_view local_name(std::string_view qname) {
    const auto colon = qname.rfind(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// One tag of the document: `<name attrs>` or `</name>`, with the position after it.
struct Tag {
    // Kept with its prefix because callers build the matching end tag from it. Like attrs, it is a
    // view into the scanned text and must not outlive it.
    std::string_view qname;
    std::string_view attrs;  // raw attribute text
    bool closing = false;
    bool self_closing = false;
    // `begin` is the position of '<', `end` the one just past '>', where the next search starts.
    std::size_t begin = 0, end = 0;
};

// The next start or end tag from `pos`, skipping comments, declarations and instructions.
// False at the end of the document or on a tag that never ends.
bool next_tag(std::string_view x, std::size_t pos, Tag& tag, bool& malformed) {
    // Set only for a tag whose '>' is never found, which lets callers tell cut-off text from the
    // plain end of the document.
    malformed = false;
    for (;;) {
        const std::size_t lt = x.find('<', pos);
        if (lt == std::string_view::npos || lt + 1 >= x.size()) return false;
        // Comments and CDATA are tested before the general "<!" case because they may contain '>',
        // which would end the skip too early.
        if (x.compare(lt, 4, "<!--") == 0) {
            const std::size_t e = x.find("-->", lt + 4);
            if (e == std::string_view::npos) return false;
            pos = e + 3;
            continue;
        }
        if (x.compare(lt, 9, "<![CDATA[") == 0) {
            const std::size_t e = x.find("]]>", lt + 9);
            if (e == std::string_view::npos) return false;
            pos = e + 3;
            continue;
        }
        if (x[lt + 1] == '?' || x[lt + 1] == '!') {
            const std::size_t e = x.find('>', lt + 2);
            if (e == std::string_view::npos) return false;
            pos = e + 1;
            continue;
        }
        // Find the closing '>' outside quoted attribute values.
        std::size_t i = lt + 1;
        // Holds the quote that is open, or 0. In `<a t="x>y">` the first '>' comes while it is set
        // and is passed over. The other kind of quote inside a value is plain text.
        char quote = 0;
        for (; i < x.size(); ++i) {
            const char c = x[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (i >= x.size()) {
            malformed = true;
            return false;
        }
        tag.begin = lt;
        tag.end = i + 1;
        std::size_t n = lt + 1;
        tag.closing = x[n] == '/';
        if (tag.closing) ++n;
        std::size_t name_end = n;
        while (name_end < i && !is_space(x[name_end]) && x[name_end] != '/') ++name_end;
        tag.qname = x.substr(n, name_end - n);
        tag.self_closing = x[i - 1] == '/';
        // For `<c r="A1"/>` the slash before '>' is cut off, leaving ` r="A1"`.
        tag.attrs = x.substr(name_end, i - name_end - (tag.self_closing ? 1 : 0));
        return true;
    }
}

// Values come back raw, with entities still in them, as views into `a`. Parsing stops at the first
// attribute without '=', an opening quote or a closing quote; those read before it are kept.
Attrs parse_attrs(std::string_view a) {
    Attrs out;
    std::size_t i = 0;
    while (i < a.size()) {
        while (i < a.size() && is_space(a[i])) ++i;
        const std::size_t ns = i;
        while (i < a.size() && a[i] != '=' && !is_space(a[i])) ++i;
        const std::string_view name = a.substr(ns, i - ns);
        while (i < a.size() && is_space(a[i])) ++i;
        if (i >= a.size() || a[i] != '=') break;
        ++i;
        while (i < a.size() && is_space(a[i])) ++i;
        if (i >= a.size() || (a[i] != '"' && a[i] != '\'')) break;
        const char q = a[i++];
        const std::size_t vs = i;
        while (i < a.size() && a[i] != q) ++i;
        if (i >= a.size()) break;
        out.emplace_back(name, a.substr(vs, i - vs));
        ++i;
    }
    return out;
}

// The first match wins. An absent attribute and one with an empty value look alike: both give an
// empty view, which callers test with empty().
std::string_view attr(const Attrs& attrs, std::string_view local) {
    for (auto& [n, v] : attrs)
        if (local_name(n) == local) return v;
    return {};
}

// An attribute whose qualified name has a prefix and the local name `local` (r:id).
std::string_view prefixed_attr(const Attrs& attrs, std::string_view local) {
    for (auto& [n, v] : attrs)
        if (n.find(':') != std::string_view::npos && local_name(n) == local) return v;
    return {};
}

// XML holds no NUL character: it becomes U+FFFD like any other code point XML cannot hold.
void append_xml_char(std::string& out, std::uint32_t cp) { append_utf8(out, cp == 0 ? 0xFFFD : cp); }

// Position of a cell reference such as "B7" or "$B$7" (0-based); false when it is not one.
bool parse_ref(std::string_view r, std::size_t& row, std::size_t& col) {
    std::size_t i = 0, c = 0, w = 0;
    if (i < r.size() && r[i] == '$') ++i;
    const std::size_t letters = i;
    while (i < r.size() && ((r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= 'a' && r[i] <= 'z'))) {
        // Letters are base-26 digits from 1 to 26, and `| 0x20` folds the case. "AA10" gives c = 1
        // * 26 + 1 = 27 and w = 10, hence column 26 and row 9.
        c = c * 26 + static_cast<std::size_t>((r[i] | 0x20) - 'a' + 1);
        // Checked after each letter, so a long run of letters cannot overflow `c`; the row digits
        // are held in the same way.
        if (c > 1u << 20) return false;
        ++i;
    }
    if (i == letters) return false;
    if (i < r.size() && r[i] == '$') ++i;
    const std::size_t digits = i;
    while (i < r.size() && r[i] >= '0' && r[i] <= '9') {
        w = w * 10 + static_cast<std::size_t>(r[i] - '0');
        if (w > 1u << 24) return false;
        ++i;
    }
    // Characters left over make it no reference, and row 0 is refused because w - 1 would wrap.
    // `row` and `col` are written only on success.
    if (i == digits || i != r.size() || w == 0) return false;
    row = w - 1;
    col = c - 1;
    return true;
}

// The whole string must be a number. `out` may change even when this returns false: "12x" stores
// 12 first. Callers therefore reset or ignore it on failure.
bool parse_size(std::string_view s, std::size_t& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// "2020-08-08T13:45:30" (date, time or both) as a serial day count.
bool parse_iso(std::string_view s, double& serial) {
    // The date used when the text holds only a time, such as "13:45:30".
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0;
    double sec = 0;
    auto num = [&](std::size_t& i, std::size_t n, int& out) {
        if (i + n > s.size()) return false;
        auto r = std::from_chars(s.data() + i, s.data() + i + n, out);
        if (r.ec != std::errc() || r.ptr != s.data() + i + n) return false;
        i += n;
        return true;
    };
    std::size_t i = 0;
    if (s.size() >= 10 && s[4] == '-') {
        if (!num(i, 4, y) || s[i++] != '-' || !num(i, 2, mo) || s[i++] != '-' || !num(i, 2, d)) return false;
        if (i < s.size() && s[i] == 'T') ++i;
    }
    // The length test comes first, so s[i + 2] and the separators read below stay inside the text.
    // Seconds are read as a double and may have a fraction.
    if (i + 8 <= s.size() && s[i + 2] == ':') {
        if (!num(i, 2, h) || s[i++] != ':' || !num(i, 2, mi) || s[i++] != ':') return false;
        const char* e = s.data() + s.size();
        auto r = std::from_chars(s.data() + i, e, sec);
        if (r.ec != std::errc()) return false;
    }
    serial = serial_from_civil(y, mo, d, h, mi, sec);
    return true;
}

// Resolves "." and ".." and drops empty segments: "xl/../docProps/./app.xml" gives
// "docProps/app.xml". A ".." above the root is ignored.
std::string normalize_part(std::string path) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string seg = path.substr(i, j - i);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        i = j + 1;
    }
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// Target of the relationship in `rels` that matches `want` (by Id, or by Type suffix).
std::string rel_target(std::string_view rels, std::string_view id, std::string_view type_suffix) {
    // An empty `id` or `type_suffix` switches that test off, so a caller passes just the one it
    // wants. The first match in document order is taken; an empty result means none.
    Tag t;
    bool bad;
    std::size_t pos = 0;
    while (next_tag(rels, pos, t, bad)) {
        pos = t.end;
        if (t.closing || local_name(t.qname) != "Relationship") continue;
        Attrs a = parse_attrs(t.attrs);
        const std::string_view type = attr(a, "Type");
        if ((!id.empty() && attr(a, "Id") == id) ||
            (!type_suffix.empty() && type.size() >= type_suffix.size() &&
             type.substr(type.size() - type_suffix.size()) == type_suffix))
            return xml_unescape(attr(a, "Target"));
    }
    return {};
}

// A target with a leading '/' counts from the package root, any other from `dir`: "xl" with
// "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml".
std::string resolve(const std::string& dir, const std::string& target) {
    if (!target.empty() && target[0] == '/') return normalize_part(target.substr(1));
    return normalize_part(dir.empty() ? target : dir + "/" + target);
}

}  // namespace

// Decodes in one pass, so "&amp;lt;" gives "&lt;" and is not decoded again. For anything it does
// not recognise only the '&' is copied and the loop goes on behind it, which leaves "&nbsp;" as it
// was.
std::string xml_unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const std::size_t semi = s.find(';', i);
        // A ';' further off than this is taken to belong to later text, and the '&' stands for
        // itself.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += '&';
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
            // "&#x41;" leaves the digits "41", read in base 16 as 65, 'A'. Without digits
            // from_chars fails and the text stays as written.
            const std::string_view digits = e.substr(hex ? 2 : 1);
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
                out += '&';
                continue;
            }
            append_xml_char(out, cp);
        } else {
            out += '&';
            continue;
        }
        i = semi;
    }
    return out;
}

// `entry` fills the buffer with a part's text and returns false when it cannot. The result is the
// sheet's path in the package, or empty when a step after the root relationships finds nothing.
std::string first_sheet_part(const std::function<bool(const std::string&, std::string&)>& entry) {
    std::string buf;
    // Used when the root relationships cannot be read or name no office document.
    std::string workbook = "xl/workbook.xml";
    if (entry("_rels/.rels", buf)) {
        std::string t = rel_target(buf, {}, "/officeDocument");
        if (!t.empty()) workbook = resolve("", t);
    }
    const auto slash = workbook.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : workbook.substr(0, slash);
    const std::string file = slash == std::string::npos ? workbook : workbook.substr(slash + 1);
    if (!entry(workbook, buf)) return {};
    std::string id;
    {
        // These tags are views into `buf`, which the next entry() call overwrites; `id` is a
        // string of its own so that it survives.
        Tag t;
        bool bad;
        std::size_t pos = 0;
        while (next_tag(buf, pos, t, bad)) {
            pos = t.end;
            if (!t.closing && local_name(t.qname) == "sheet") {
                id = xml_unescape(prefixed_attr(parse_attrs(t.attrs), "id"));
                break;
            }
        }
    }
    if (id.empty()) return {};
    // A part's relationships lie in "_rels" beside it: for "xl/workbook.xml" this asks for
    // "xl/_rels/workbook.xml.rels".
    if (!entry((dir.empty() ? "" : dir + "/") + "_rels/" + file + ".rels", buf)) return {};
    const std::string target = rel_target(buf, id, {});
    return target.empty() ? std::string() : resolve(dir, target);
}

// Cells go to `cells` as they are met, so those before an error have already been handed over when
// this returns false.
bool scan_sheet_xml(std::string_view x, const std::function<bool(std::size_t, std::string_view&)>& shared,
                    SheetCells& cells, std::string& error) {
    Tag t;
    bool bad = false;
    std::size_t pos = 0;
    std::size_t row = 0, next_col = 0;
    bool any_row = false;
    std::string text;
    while (next_tag(x, pos, t, bad)) {
        pos = t.end;
        if (t.closing) continue;
        const std::string_view name = local_name(t.qname);
        if (name == "row") {
            Attrs a = parse_attrs(t.attrs);
            std::size_t r = 0;
            const std::string_view rv = attr(a, "r");
            // A row without a usable number follows the one before it; any_row keeps the first
            // such row at 0 rather than 1.
            if (!rv.empty() && parse_size(rv, r) && r >= 1) row = r - 1;
            else if (any_row) ++row;
            any_row = true;
            next_col = 0;
            continue;
        }
        if (name != "c") continue;
        Attrs a = parse_attrs(t.attrs);
        std::size_t r = row, c = next_col;
        const std::string_view ref = attr(a, "r");
        // A reference sets both row and column for this cell, while `row` itself stays as the row
        // element set it.
        if (!ref.empty() && !parse_ref(ref, r, c)) {
            error = "a cell has an invalid reference";
            return false;
        }
        // A cell without a reference goes to the right of the previous one: after D2 (column 3) it
        // lands in column 4. This stands before the self-closing test because an empty cell takes
        // up a column too.
        next_col = c + 1;
        std::size_t xf = SheetCells::no_format;
        const std::string_view s = attr(a, "s");
        // Needed because parse_size may have stored the leading digits of a bad value.
        if (!s.empty() && !parse_size(s, xf)) xf = SheetCells::no_format;
        const std::string_view type = attr(a, "t");
        if (t.self_closing) continue;

        // The cell's content runs to its end tag.
        const std::string close = "</" + std::string(t.qname) + ">";
        const std::size_t end = x.find(close, pos);
        if (end == std::string_view::npos) {
            error = "a cell is not closed";
            return false;
        }
        const std::string_view body = x.substr(pos, end - pos);
        pos = end + close.size();

        // <v> and, for inline strings, the <t> texts of <is> outside phonetic runs.
        std::string_view v;
        bool have_v = false;
        text.clear();
        {
            Tag in;
            bool inbad;
            std::size_t p = 0;
            // Depth of open rPh elements. Their <t> texts are reading aids and would otherwise be
            // mixed into the cell's text.
            int phonetic = 0;
            while (next_tag(body, p, in, inbad)) {
                p = in.end;
                const std::string_view n = local_name(in.qname);
                if (n == "rPh") {
                    if (in.closing) --phonetic;
                    else if (!in.self_closing) ++phonetic;
                    continue;
                }
                if (in.closing || in.self_closing || (n != "v" && n != "t")) continue;
                const std::string ctag = "</" + std::string(in.qname) + ">";
                const std::size_t e = body.find(ctag, p);
                if (e == std::string_view::npos) break;
                const std::string_view content = body.substr(p, e - p);
                p = e + ctag.size();
                if (n == "v" && !have_v) {
                    v = content;
                    have_v = true;
                } else if (n == "t" && phonetic == 0) {
                    // Rich text is split into runs, each with a <t>, which are joined here: "ab"
                    // and "cd" give "abcd".
                    text += xml_unescape(content);
                }
            }
        }

        bool good = true;
        // Tested before have_v because an inline string has no <v> and would otherwise count as
        // missing.
        if (type == "inlineStr") {
            good = cells.text(r, c, text);
        } else if (!have_v) {
            good = cells.missing(r, c);
        } else if (type == "s") {
            std::size_t idx = 0;
            std::string_view str;
            // The value is an index into the shared strings. The lookup runs only if it parses; a
            // bad or unknown index makes the cell missing, not an error.
            good = parse_size(trim(v), idx) && shared(idx, str) ? cells.text(r, c, str) : cells.missing(r, c);
        } else if (type == "str") {
            good = cells.text(r, c, xml_unescape(v));
        } else if (type == "b") {
            const std::string_view b = trim(v);
            good = cells.boolean(r, c, b == "1" || b == "true");
        } else if (type == "e") {
            good = cells.missing(r, c);
        } else if (type == "d") {
            double serial = 0;
            // A date that cannot be parsed is kept as the text it was, so its content is not lost.
            good = parse_iso(trim(v), serial) ? cells.datetime(r, c, serial) : cells.text(r, c, xml_unescape(v));
        } else {
            const std::string_view num = trim(v);
            double d = 0;
            auto res = std::from_chars(num.data(), num.data() + num.size(), d);
            // from_chars also accepts "nan", which `d == d` turns away; the cell is then missing.
            if (res.ec == std::errc() && res.ptr == num.data() + num.size() && d == d) {
                good = cells.number(r, c, d);
                // The style index is passed on only for numbers that were accepted, after the
                // number itself.
                if (good && xf != SheetCells::no_format) cells.format(r, c, static_cast<std::uint32_t>(xf));
            } else {
                good = cells.missing(r, c);
            }
        }
        if (!good) {
            error = cells.error();
            return false;
        }
    }
    if (bad) {
        error = "the worksheet's XML is cut off";
        return false;
    }
    return true;
}

bool scan_xml2003(std::string_view x, SheetCells& cells, std::string& error) {
    Tag t;
    bool bad = false;
    std::size_t pos = 0;
    // Filled from the Style elements that come before the worksheet, then looked up for each cell.
    std::vector<std::pair<std::string, bool>> date_styles;  // style id, shows a date
    std::string style_id;
    bool in_sheet = false;
    std::size_t row = 0, next_col = 0;
    bool any_row = false;
    while (next_tag(x, pos, t, bad)) {
        pos = t.end;
        const std::string_view name = local_name(t.qname);
        if (t.closing) {
            // Stops at the end of the first worksheet, so later sheets are not read and damage
            // behind it goes unnoticed.
            if (name == "Worksheet" && in_sheet) return true;  // the first worksheet only
            continue;
        }
        if (name == "Style") {
            // Remembered for the NumberFormat inside this Style. Once in the worksheet, the same
            // variable holds the current cell's style instead.
            style_id = xml_unescape(attr(parse_attrs(t.attrs), "ID"));
        } else if (name == "NumberFormat") {
            const std::string f = xml_unescape(attr(parse_attrs(t.attrs), "Format"));
            // Named formats such as "Short Date" are known by the word; custom codes are left to
            // is_date_format_code.
            const bool date = f.find("Date") != std::string::npos || f.find("Time") != std::string::npos ||
                              is_date_format_code(f);
            // The cap bounds the list, which is searched from end to end for each cell.
            if (date_styles.size() < 65536) date_styles.emplace_back(style_id, date);
        } else if (name == "Worksheet") {
            in_sheet = true;
        } else if (!in_sheet) {
            // Tables are read only inside a worksheet; before it just the styles matter.
            continue;
        } else if (name == "Comment" || name == "PhoneticText") {
            // Notes hold Data elements of their own: skip to the end of the note.
            if (t.self_closing) continue;
            const std::string close = "</" + std::string(t.qname) + ">";
            const std::size_t end = x.find(close, pos);
            if (end == std::string_view::npos) break;
            pos = end + close.size();
        } else if (name == "Row") {
            std::size_t r = 0;
            const std::string_view iv = attr(parse_attrs(t.attrs), "Index");
            // Rows are numbered as in scan_sheet_xml: Index is 1-based, so "5" gives row 4, and
            // without it the row follows the last one.
            if (!iv.empty() && parse_size(iv, r) && r >= 1) row = r - 1;
            else if (any_row) ++row;
            any_row = true;
            next_col = 0;
        } else if (name == "Cell") {
            Attrs a = parse_attrs(t.attrs);
            std::size_t c = next_col, idx = 0, merge = 0;
            const std::string_view iv = attr(a, "Index");
            if (!iv.empty() && parse_size(iv, idx) && idx >= 1) c = idx - 1;
            const std::string_view mv = attr(a, "MergeAcross");
            if (!mv.empty() && !parse_size(mv, merge)) merge = 0;
            // MergeAcross counts the extra columns covered: a cell in column 0 with 2 puts the
            // next one in column 3. A count at or above the column limit is taken as 0, which also
            // keeps the sum from overflowing.
            next_col = c + 1 + (merge < ReadLimits::max_sheet_cols ? merge : 0);
            style_id = xml_unescape(attr(a, "StyleID"));
            // A cell with no Row before it goes to row 0; this makes the next Row without an Index
            // start at row 1 instead of sharing it.
            if (!any_row) any_row = true;
            bool is_date_style = false;
            // There is no early exit, so when a style id occurs more than once the last definition
            // counts.
            for (auto& [id, date] : date_styles)
                if (id == style_id) is_date_style = date;
            if (t.self_closing) continue;
            // The cell's Data element, up to the end of the cell.
            const std::string cclose = "</" + std::string(t.qname) + ">";
            const std::size_t cend = x.find(cclose, pos);
            if (cend == std::string_view::npos) {
                error = "a cell is not closed";
                return false;
            }
            const std::string_view body = x.substr(pos, cend - pos);
            pos = cend + cclose.size();
            Tag d;
            bool dbad;
            std::size_t p = 0;
            while (next_tag(body, p, d, dbad)) {
                p = d.end;
                const std::string_view dn = local_name(d.qname);
                // A note may come before the cell's own Data and hold Data elements itself;
                // without this skip its text would be taken for the value.
                if (!d.closing && (dn == "Comment" || dn == "PhoneticText") && !d.self_closing) {
                    const std::string close = "</" + std::string(d.qname) + ">";
                    const std::size_t e = body.find(close, p);
                    if (e == std::string_view::npos) break;
                    p = e + close.size();
                    continue;
                }
                if (d.closing || d.self_closing || dn != "Data") continue;
                const std::string_view type = attr(parse_attrs(d.attrs), "Type");
                const std::string dclose = "</" + std::string(d.qname) + ">";
                const std::size_t de = body.find(dclose, p);
                if (de == std::string_view::npos) break;
                // Text of the Data element, formatting tags inside it left out.
                std::string text;
                std::string_view content = body.substr(p, de - p);
                // "a<B>b</B>c" gives "abc". Each piece between tags is unescaped on its own, after
                // the tags are found, so an escaped "&lt;" is kept as text and not mistaken for a
                // tag.
                for (std::size_t i = 0; i < content.size();) {
                    const std::size_t lt = content.find('<', i);
                    text += xml_unescape(content.substr(i, lt == std::string_view::npos ? lt : lt - i));
                    if (lt == std::string_view::npos) break;
                    const std::size_t gt = content.find('>', lt);
                    if (gt == std::string_view::npos) break;
                    i = gt + 1;
                }
                bool good = true;
                // Numbers, dates and booleans are parsed from the trimmed view, while cells stored
                // as text keep their outer spaces.
                const std::string_view v = trim(text);
                if (type == "Number") {
                    double num = 0;
                    auto res = std::from_chars(v.data(), v.data() + v.size(), num);
                    // A number whose style shows a date is already a serial day count and is
                    // stored as a date. One that does not parse, or is NaN, is kept as text.
                    if (res.ec == std::errc() && res.ptr == v.data() + v.size() && num == num)
                        good = is_date_style ? cells.datetime(row, c, num) : cells.number(row, c, num);
                    else
                        good = cells.text(row, c, text);
                } else if (type == "DateTime") {
                    double serial = 0;
                    good = parse_iso(v, serial) ? cells.datetime(row, c, serial) : cells.text(row, c, text);
                } else if (type == "Boolean") {
                    good = cells.boolean(row, c, v == "1" || v == "true" || v == "TRUE");
                } else if (type == "Error") {
                    good = cells.missing(row, c);
                } else {
                    good = cells.text(row, c, text);
                }
                if (!good) {
                    error = cells.error();
                    return false;
                }
                // Only the first Data element outside the notes gives the cell its value.
                break;
            }
        }
    }
    if (bad) {
        error = "the workbook's XML is cut off";
        return false;
    }
    // Reached when the text ended without a Worksheet tag, for instance in XML of another kind; an
    // empty worksheet is no error.
    if (!in_sheet) {
        error = "the workbook has no worksheet";
        return false;
    }
    return true;
}

}  // namespace vantorel
