/*
 * Turns worksheet XML into cells: two readers walk the tags with an XmlCursor and push each value,
 * with its 0-based row and column, into a SheetCells. SheetScanner reads an xlsx sheet part and
 * can stop at a row and go on later, which is why its position lives in members; scan_sheet_xml
 * runs it in one call. scan_xml2003 reads the single-file 2003 format, where the number formats
 * met earlier in the document decide whether a number is a date. Both keep a running row and
 * column for elements that give no position. Both report failure through an error text, and cells
 * pushed before it stay in the SheetCells.
 */
#include "table/xlsx/xlsx_sheet.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "table/heartbeat.h"
#include "table/xlsx/xml_scan.h"

namespace vantorel {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Position of a cell reference such as "B7" or "$B$7" (0-based); false when it is not one.
bool parse_ref(std::string_view r, std::size_t& row, std::size_t& col) {
    // Letters count in base 26 with A as 1, so "AB12" gives c = 1 * 26 + 2 = 28 and w = 12,
    // returned as column 27 and row 11. The outputs are written on success alone, so a refused
    // reference leaves the caller's position as it was.
    std::size_t i = 0, c = 0, w = 0;
    if (i < r.size() && r[i] == '$') ++i;
    const std::size_t letters = i;
    while (i < r.size() && ((r[i] >= 'A' && r[i] <= 'Z') || (r[i] >= 'a' && r[i] <= 'z'))) {
        c = c * 26 + static_cast<std::size_t>((r[i] | 0x20) - 'a' + 1);
        // Checked after each letter, so that a long run of letters is refused well before c could
        // overflow; the digit loop does the same with w.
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
    // Row 0 has to be refused here because w - 1 would wrap around. Text left over after the
    // digits, as in "B7:C9", also makes it no cell reference.
    if (i == digits || i != r.size() || w == 0) return false;
    row = w - 1;
    col = c - 1;
    return true;
}

// The whole text must be digits: empty text, blanks, a sign or an overflowing number give false.
// Text such as "12x" still writes 12 to out before false is returned, so a caller that goes on
// after a failure must reset its variable.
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
    // The default date is day 0 of the 1900-based serial count, so a time on its own becomes a
    // plain fraction of a day: "12:00:00" stands for 0.5.
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0;
    double sec = 0;
    // Reads a field of exactly n characters and moves i past it. from_chars may stop early, so its
    // end is compared too: "8-" is no two-digit month.
    auto num = [&](std::size_t& i, std::size_t n, int& out) {
        if (i + n > s.size()) return false;
        auto r = std::from_chars(s.data() + i, s.data() + i + n, out);
        if (r.ec != std::errc() || r.ptr != s.data() + i + n) return false;
        i += n;
        return true;
    };
    std::size_t i = 0;
    bool any = false;
    if (s.size() >= 10 && s[4] == '-') {
        if (!num(i, 4, y) || s[i++] != '-' || !num(i, 2, mo) || s[i++] != '-' || !num(i, 2, d)) return false;
        if (i < s.size() && s[i] == 'T') ++i;
        any = true;
    }
    // With "2020-08-08T13:45:30", i is 11 here, the 8 characters left just fit and s[13] is the
    // colon. A date without a time that fits this shape keeps 00:00:00.
    if (i + 8 <= s.size() && s[i + 2] == ':') {
        if (!num(i, 2, h) || s[i++] != ':' || !num(i, 2, mi) || s[i++] != ':') return false;
        const char* e = s.data() + s.size();
        // Seconds are read as a double so that fractions survive. Characters after them, such as a
        // zone suffix, are not looked at.
        auto r = std::from_chars(s.data() + i, e, sec);
        if (r.ec != std::errc()) return false;
        any = true;
    }
    // The range test on sec is written as a negation so that NaN fails it as well; values from 60
    // up to 61 pass, which leaves room for a leap second.
    if (!any || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || !(sec >= 0 && sec < 61)) return false;
    serial = serial_from_civil(y, mo, d, h, mi, sec);
    return true;
}

}  // namespace

bool scan_sheet_xml(std::string_view x, const SharedLookup& shared, SheetCells& cells, std::string& error,
                    std::string_view part) {
    // A cell that gives a value takes at least "<c></c>": room for every cell the part can
    // hold is reserved at once (only the memory the cells fill is ever touched), up to 2^22
    // cells (96 MB); a larger sheet grows from there.
    cells.reserve(std::min<std::size_t>(x.size() / 7, std::size_t{1} << 22));
    // Scanning without a pause count is meant to run to the end of the part, so a result other
    // than Done is taken as failure and the scanner's message handed on.
    SheetScanner scanner(x, shared, cells, part);
    if (scanner.scan() == SheetScanner::Step::Done) return true;
    error = scanner.error();
    return false;
}

// The xml buffer must stay alive and unchanged as long as the scanner is used: root_ is a view
// that is kept from one scan call to the next.
SheetScanner::SheetScanner(std::string_view xml, const SharedLookup& shared, SheetCells& cells, std::string_view part)
    : cur_(xml), shared_(shared), cells_(cells), part_(part) {}

// Each call goes on where the last one paused. The references below alias the members that carry
// the state across calls, while pushed starts at zero each time, so pause_after counts the cells
// of this call. Since the pause is tested at row starts, a call can hand over more cells than
// asked, up to the end of the row.
SheetScanner::Step SheetScanner::scan(std::size_t pause_after) {
    XmlCursor& cur = cur_;
    SheetCells& cells = cells_;
    const SharedLookup& shared = shared_;
    const std::string_view part = part_;
    std::string& error = error_;
    std::string_view& root = root_;
    bool& root_closed = root_closed_;
    bool& data_open = data_open_;
    bool& any_row = any_row_;
    std::size_t& row = row_;
    std::size_t& next_col = next_col_;
    std::string& v_store = v_store_;
    std::string& text = text_;
    std::string_view v;
    std::size_t pushed = 0;
    XmlTag t;
    while (cur.next(t)) {
        heartbeat();
        const std::string_view name = t.name();
        if (root.empty() && !t.closing) {
            root = t.qname;
            root_closed = t.self_closing;  // an empty worksheet may close itself
            cur.adopt(t, XmlNs::Main);
        }
        if (t.closing) {
            if (name_is(name, "sheetData") && cur.in(t, XmlNs::Main)) data_open = false;
            if (same_name(t.qname, root)) root_closed = true;
            continue;
        }
        // Only SpreadsheetML's own elements hold cells; an extension's are passed over whole.
        if (!cur.in(t, XmlNs::Main)) {
            // The root is told apart by the address of its name, not its spelling. Skipping it
            // would pass over the whole document, so a root outside the main namespace is entered
            // instead.
            if (t.qname.data() != root.data()) cur.skip(t);
            continue;
        }
        if (name_is(name, "sheetData")) {
            data_open = !t.self_closing;
            continue;
        }
        if (name_is(name, "row")) {
            std::size_t r = 0;
            const std::string_view rv = cur.attr(t, "r");
            // A row without a usable r follows the previous one: after r="5" (row 4) the next is
            // row 5. The very first row stays at 0, which is what any_row is for.
            if (!rv.empty() && parse_size(rv, r) && r >= 1) row = r - 1;
            else if (any_row) ++row;
            any_row = true;
            next_col = 0;
            // The test comes after row and next_col are set, because the cursor has already passed
            // the row tag; the next call then begins with this row's cells.
            if (pushed >= pause_after) return Step::Paused;
            continue;
        }
        if (!name_is(name, "c")) {
            // Parts of the sheet that hold no cell values (formulas live inside cells).
            if (name_is(name, "extLst") || name_is(name, "sheetPr") || name_is(name, "cols") ||
                name_is(name, "mergeCells") || name_is(name, "conditionalFormatting") ||
                name_is(name, "dataValidations") || name_is(name, "hyperlinks"))
                cur.skip(t);
            continue;
        }
        // The cell's r, s and t, in one pass over its attributes: the first of each name counts.
        std::string_view ref, s, type;
        bool have_ref = false, have_s = false, have_type = false;
        {
            std::size_t i = 0;
            std::string_view an, av;
            while (next_attr(t.attrs, i, an, av)) {
                if (an.size() != 1) {
                    // A prefixed name counts only in the cell's own namespace.
                    const std::string_view local = local_name(an);
                    // Without the xmlns test, a declaration such as xmlns:r would pass for the
                    // cell's r. The size test asks for a prefix, a colon and one letter, so the
                    // substr below turns "x:r" into "x".
                    if (local.size() != 1 || an.size() < 3 || (an.size() >= 5 && std::memcmp(an.data(), "xmlns", 5) == 0))
                        continue;
                    const XmlNs ns = cur.prefix_ns(an.substr(0, an.size() - 2));
                    if (ns != XmlNs::Main && ns != XmlNs::None) continue;
                }
                switch (an.back()) {
                    case 'r': if (!have_ref) ref = av, have_ref = true; break;
                    case 's': if (!have_s) s = av, have_s = true; break;
                    case 't': if (!have_type) type = av, have_type = true; break;
                    default: break;
                }
            }
        }
        std::size_t r = row, c = next_col;
        // A cell without r takes the running position: after B7 it lands in column index 2. An r
        // that is present but unreadable fails the part, since guessing would put values in wrong
        // cells.
        if (!ref.empty() && !parse_ref(ref, r, c)) {
            error = "工作簿已损坏：" + std::string(part) + " 中的单元格引用无效（" + xml_unescape(ref.substr(0, 20)) + "）";
            return Step::Failed;
        }
        // Advanced before empty cells are left out below, so that a self-closing cell still takes
        // up its column.
        next_col = c + 1;
        // Cells met before any row element count as the first row, so a row element after them
        // moves on instead of reusing row 0.
        if (!any_row) any_row = true;
        std::size_t xf = SheetCells::no_format;
        // Reset because a failed parse_size may have left a partial number in xf.
        if (!s.empty() && !parse_size(s, xf)) xf = SheetCells::no_format;
        if (t.self_closing) continue;

        // Most cells are <c ...><v>plain value</v></c> or <c ...><is><t>plain text</t></is></c>:
        // read in place.
        bool have_v = false, have_t = false, closed = false;
        std::string_view plain_t;  // the inline text read in place
        // The literal end tags tried here are unprefixed, so a cell written with a namespace
        // prefix goes through the tag loop instead.
        if (t.qname.size() == 1) {
            if (cur.plain_content("<v>", "</v></c>", v)) have_v = closed = true;
            else if (cur.plain_content("<is><t>", "</t></is></c>", plain_t)) have_t = closed = true;
        }

        // The cell's content: <v>, or for inline strings the <t> texts of <is> outside
        // phonetic runs. A formula (<f>) is never evaluated; its cached <v> is the value.
        if (!closed) v = {};
        text.clear();
        XmlTag in;
        // The is element matches no branch and is not skipped, so the loop walks into it and meets
        // its t elements, also those inside rich text runs. Only the first v counts.
        while (!closed && cur.next(in)) {
            if (in.closing) {
                if (same_name(in.qname, t.qname)) {
                    closed = true;
                    break;
                }
                continue;
            }
            const std::string_view n = in.name();
            if (!cur.in(in, XmlNs::Main)) {
                if (!cur.skip(in)) break;  // an extension's content is no value of ours
            } else if (name_is(n, "v")) {
                if (have_v) {
                    if (!cur.skip(in)) break;
                    continue;
                }
                have_v = true;
                if (!cur.text_view(in, v_store, v)) break;
            } else if (name_is(n, "t")) {
                have_t = true;
                if (!cur.text(in, text)) break;
            } else if (name_is(n, "f") || name_is(n, "rPh") || name_is(n, "phoneticPr") || name_is(n, "rPr") ||
                       name_is(n, "extLst")) {
                if (!cur.skip(in)) break;
            }
        }
        // The input ended or broke inside the cell. Leaving the main loop leads to the
        // completeness check behind it, which fails the part because the root was not closed.
        if (!closed) break;

        bool good = true;
        if (name_is(type, "inlineStr")) {
            // A null data pointer means the fast path found no text, whereas an empty text has a
            // non-null one. Text without "_x" can hold no escape to decode and is passed on
            // without a copy.
            if (have_t && plain_t.data() && plain_t.find("_x") == std::string_view::npos) {
                good = cells.text(r, c, plain_t);
            } else {
                if (plain_t.data()) text.assign(plain_t.data(), plain_t.size());
                else if (!have_t && have_v) text.assign(v.data(), v.size());
                decode_x_escapes(text);
                good = cells.text(r, c, text);
            }
        } else if (!have_v) {
            good = cells.missing(r, c);
        } else if (name_is(type, "s") && trim(v).empty()) {
            good = cells.missing(r, c);
        } else if (name_is(type, "s")) {
            std::size_t idx = 0;
            std::string_view str;
            if (!parse_size(trim(v), idx) || !shared(idx, str)) {
                error = "工作簿已损坏：" + std::string(part) + " 第 " + std::to_string(r + 1) + " 行第 " +
                        std::to_string(c + 1) + " 列引用的共享字符串不存在";
                return Step::Failed;
            }
            good = cells.text_ref(r, c, str);
        } else if (name_is(type, "str")) {
            text.assign(v.data(), v.size());
            decode_x_escapes(text);
            good = cells.text(r, c, text);
        } else if (name_is(type, "b")) {
            const std::string_view b = trim(v);
            good = cells.boolean(r, c, b == "1" || b == "true");
        } else if (name_is(type, "e")) {
            good = cells.missing(r, c);
        } else if (name_is(type, "d")) {
            double serial = 0;
            good = parse_iso(trim(v), serial)
                       ? cells.datetime(r, c, serial, DateClass::DateTime, static_cast<std::uint32_t>(xf))
                       : cells.text(r, c, v);
        } else {
            std::string_view num = trim(v);
            // std::from_chars accepts no leading plus. "+5" becomes "5", but "+-5" keeps its plus,
            // so it fails to parse and stays text instead of turning into -5.
            if (num.size() > 1 && num[0] == '+' && num[1] != '-') num.remove_prefix(1);  // xsd:double allows a plus sign
            double d = 0;
            auto res = std::from_chars(num.data(), num.data() + num.size(), d);
            if (num.empty()) {
                good = cells.missing(r, c);
            } else if (res.ec == std::errc() && res.ptr == num.data() + num.size() && d == d) {
                good = cells.number(r, c, d, static_cast<std::uint32_t>(xf));
            } else {
                good = cells.text(r, c, v);  // not a number after all: keep what the file holds
            }
        }
        if (!good) {
            error = cells.error();
            return Step::Failed;
        }
        ++pushed;
    }
    // Cells may have been read without trouble from a file that was cut short, so success also
    // needs a root that was seen and closed and no sheetData left open.
    if (cur.malformed() || root.empty() || !root_closed || data_open) {
        error = "工作簿已损坏或不完整：" + std::string(part) + " 的 XML 不完整";
        return Step::Failed;
    }
    return Step::Done;
}

// What a style's number format shows: the named formats of the format ("General Date",
// "Short Date", "Long Time" ...) or a format code.
static FormatClass xml2003_format_class(std::string_view f) {
    // Tested before the suffixes, as "General Date" also ends in " Date" and would lose its time
    // part.
    if (f == "General Date") return FormatClass::DateTime;
    if (f.ends_with(" Date")) return FormatClass::Date;
    if (f.ends_with(" Time")) return FormatClass::Time;
    return format_class_of_code(f);
}

// Expects the styles ahead of the cells that use them and stops at the end of the first worksheet,
// so what follows that is neither read nor checked.
bool scan_xml2003(std::string_view x, SheetCells& cells, std::string& error) {
    XmlCursor cur(x);
    XmlTag t;
    std::map<std::string, FormatClass> date_styles;  // style id: what its number format shows
    std::string style_id, text;
    bool in_sheet = false;
    std::size_t row = 0, next_col = 0;
    bool any_row = false, root = true;
    while (cur.next(t)) {
        heartbeat();
        const std::string_view name = t.name();
        // The spreadsheet's own elements only: those of Excel's options, Office's document
        // properties and others may share their names.
        if (!cur.in(t, XmlNs::Ss2003)) {
            // Foreign elements are skipped whole, except for the document's first tag, which is
            // entered whatever its namespace.
            if (!t.closing && !root && !cur.skip(t)) break;
            root = false;
            continue;
        }
        root = false;
        if (t.closing) {
            if (name == "Worksheet" && in_sheet) return true;  // the first worksheet only
            continue;
        }
        if (name == "Style") {
            style_id = xml_unescape(cur.attr(t, "ID"));
        } else if (name == "NumberFormat") {
            const std::string f = xml_unescape(cur.attr(t, "Format"));
            // The cap bounds the memory a file with endless styles can take. Known ids can still
            // change once it is reached; cells with an id that was not stored are treated as plain
            // numbers.
            if (date_styles.size() < 65536 || date_styles.count(style_id)) date_styles[style_id] = xml2003_format_class(f);
        } else if (name == "Worksheet") {
            if (t.self_closing) return true;  // an empty first worksheet
            in_sheet = true;
        } else if (!in_sheet) {
            // Passed over without skip, so that the children are still visited and the Style and
            // NumberFormat elements nested in them are reached.
            continue;
        } else if (name == "Comment" || name == "PhoneticText") {
            // Notes hold Data elements of their own.
            if (!cur.skip(t)) break;
        } else if (name == "Row") {
            std::size_t r = 0;
            const std::string_view iv = cur.attr(t, "Index");
            if (!iv.empty() && parse_size(iv, r) && r >= 1) row = r - 1;
            else if (any_row) ++row;
            any_row = true;
            next_col = 0;
        } else if (name == "Cell") {
            std::size_t c = next_col, idx = 0, merge = 0;
            const std::string_view iv = cur.attr(t, "Index");
            if (!iv.empty() && parse_size(iv, idx) && idx >= 1) c = idx - 1;
            const std::string_view mv = cur.attr(t, "MergeAcross");
            if (!mv.empty() && !parse_size(mv, merge)) merge = 0;
            // A merged cell covers the columns to its right: c = 2 with MergeAcross 2 makes the
            // next cell start at 5. A width at or above the sheet limit counts as 0, which also
            // keeps the sum from overflowing.
            next_col = c + 1 + (merge < ReadLimits::max_sheet_cols ? merge : 0);
            style_id = xml_unescape(cur.attr(t, "StyleID"));
            if (!any_row) any_row = true;
            const auto style = date_styles.find(style_id);
            const FormatClass shows = style != date_styles.end() ? style->second : FormatClass::Number;
            if (t.self_closing) continue;
            // The cell's first Data element, up to the end of the cell.
            XmlTag d;
            bool done = false, closed = false;
            while (!closed && cur.next(d)) {
                if (d.closing) {
                    closed = d.qname == t.qname;
                    continue;
                }
                const std::string_view dn = d.name();
                // done is set once a Data element has been read, so one cell cannot push two
                // values. An empty, self-closing Data leaves it unset.
                if (done || !cur.in(d, XmlNs::Ss2003) || dn != "Data" || d.self_closing) {
                    if (!cur.skip(d)) break;  // notes, phonetic text, and any Data after the first
                    continue;
                }
                const std::string_view type = cur.attr(d, "Type");
                // The text of the Data element, formatting tags inside it left out.
                text.clear();
                if (!cur.text(d, text)) break;
                done = true;
                bool good = true;
                const std::string_view v = trim(text);
                if (type == "Number") {
                    double num = 0;
                    auto res = std::from_chars(v.data(), v.data() + v.size(), num);
                    if (res.ec == std::errc() && res.ptr == v.data() + v.size() && num == num)
                        good = shows != FormatClass::Number ? cells.datetime(row, c, num, date_class_of(shows))
                                                            : cells.number(row, c, num);
                    else
                        good = cells.text(row, c, text);
                } else if (type == "DateTime") {
                    double serial = 0;
                    good = parse_iso(v, serial) ? cells.datetime(row, c, serial, date_class_of(shows))
                                                : cells.text(row, c, text);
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
            }
            // Also reached when skip or text gave up inside the cell, since both breaks leave
            // closed false.
            if (!closed) {
                error = "单元格没有结束标记（XML 不完整）";
                return false;
            }
        }
    }
    // Checked before the missing worksheet, so that a file cut off ahead of its first sheet is
    // reported as truncated and not as having no sheets.
    if (cur.malformed()) {
        error = "工作簿的 XML 不完整（文件被截断或已损坏）";
        return false;
    }
    if (!in_sheet) {
        error = "工作簿没有工作表";
        return false;
    }
    return true;
}

}  // namespace vantorel
