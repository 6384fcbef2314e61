// The xlsx writer: one worksheet, written in compressed pieces made on worker threads, in a
// package of our own ZIP writer (table/write/zip_writer.h).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "table/heartbeat.h"
#include "table/write/blocks.h"
#include "table/write/writers.h"
#include "table/write/zip_writer.h"

namespace vantorel::write_detail {

namespace {

// A column name as a message shows it: at most 40 characters (a name can be as long as a file).
std::string shown_name(std::string_view name) {
    // The cut falls on a character boundary, so the message stays readable UTF-8: 41 two-byte
    // characters stop at byte 80 of 82 and get the ellipsis, while exactly 40 are shown whole.
    constexpr std::size_t kShown = 40;
    std::size_t pos = 0, chars = 0;
    while (pos < name.size() && chars < kShown) {  // a character: a lead byte and its continuation bytes
        ++pos;
        while (pos < name.size() && (static_cast<unsigned char>(name[pos]) & 0xC0) == 0x80) ++pos;
        ++chars;
    }
    return pos < name.size() ? std::string(name.substr(0, pos)) + "…" : std::string(name);
}

// `sheet_row` is 1-based with the header as row 1, `col` is 0-based: row 1234 and column 27 show
// as "1,234" and "AB".
std::string too_long(std::size_t chars, std::size_t sheet_row, std::size_t col, std::string_view name) {
    return "第 " + thousands(sheet_row) + " 行 " + column_letters(col) + " 列（“" + shown_name(name) + "”）的文本有 " +
           thousands(chars) + " 个字符，超过了 xlsx 单元格最多容纳的 32,767 个字符；未写入任何内容：" +
           "请导出为 csv 或 txt，它们能完整容纳这段文本";
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Bytes that need more than a copy in a cell text: XML markup, the control characters XML
// cannot hold (and CR, which XML readers turn into LF), '_' (a possible "_xHHHH_") and the
// lead byte of U+FFFE / U+FFFF.
struct TextSpecials {
    // Indexed by the unsigned value of a byte and filled at compile time, so the scan in
    // put_cell_text needs one lookup per byte.
    bool at[256] = {};
    constexpr TextSpecials() {
        for (int c = 0; c < 0x20; ++c) at[c] = c != '\t' && c != '\n';
        at[static_cast<unsigned char>('&')] = true;
        at[static_cast<unsigned char>('<')] = true;
        at[static_cast<unsigned char>('>')] = true;
        at[static_cast<unsigned char>('_')] = true;
        // 0xEF also starts ordinary characters (U+FF01 is EF BC 81), so put_cell_text looks at the
        // two bytes behind it before it escapes anything.
        at[0xEF] = true;
    }
};
constexpr TextSpecials kTextSpecials;

// Four hex digits hold one UTF-16 unit, so `unit` must not exceed 0xFFFF. CR (13) becomes
// "_x000D_".
void put_escape(TextBlock& out, unsigned unit) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char e[7] = {'_', 'x', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15], '_'};
    out.put(e, 7);
}

// The text as a workbook cell stores it, XML-escaped. Spreadsheet programs read "_xHHHH_" in a
// cell text as the escaped UTF-16 unit HHHH, so a text that holds such a sequence literally
// gets its underscore escaped ("_x005F_"); U+FFFE, U+FFFF, CR and the control characters XML
// cannot hold are stored escaped the same way.
void put_cell_text(TextBlock& out, std::string_view s) {
    const std::size_t n = s.size();
    const char* p = s.data();
    // Room for the text as it stands. Escapes lengthen it, so this is a starting size and not a
    // limit.
    out.ensure(n);
    std::size_t i = 0;
    while (i < n) {
        // Ordinary bytes are copied in runs and only a special byte ends the inner scan: "a<b"
        // copies "a", puts the entity for "<", then copies "b" and leaves at j == n.
        std::size_t j = i;
        while (j < n && !kTextSpecials.at[static_cast<unsigned char>(p[j])]) ++j;
        out.put(p + i, j - i);
        if (j == n) break;
        const char c = p[j];
        i = j + 1;
        switch (c) {
            case '&': out.put("&amp;", 5); break;
            case '<': out.put("&lt;", 4); break;
            case '>': out.put("&gt;", 4); break;
            case '_':
                // All seven bytes of the pattern must lie within the text. Only the first
                // underscore is consumed, so "_x0041_" is stored as "_x005F_x0041_" and the
                // closing underscore is still examined as the start of a further sequence.
                if (j + 6 < n && (p[j + 1] == 'x' || p[j + 1] == 'X') && is_hex(p[j + 2]) && is_hex(p[j + 3]) &&
                    is_hex(p[j + 4]) && is_hex(p[j + 5]) && p[j + 6] == '_')
                    out.put("_x005F_", 7);
                else
                    out.put('_');
                break;
            case '\xEF':
                // EF BF BE is U+FFFE and EF BF BF is U+FFFF. For any other sequence, a cut-off one
                // included, just this byte is copied and the bytes behind it go through the next
                // scan.
                if (j + 2 < n && p[j + 1] == '\xBF' && (p[j + 2] == '\xBE' || p[j + 2] == '\xBF')) {
                    put_escape(out, p[j + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
                    i = j + 3;
                } else {
                    out.put(c);
                }
                break;
            // What remains are the marked control characters, whose byte value is also their
            // UTF-16 unit.
            default: put_escape(out, static_cast<unsigned char>(c)); break;
        }
    }
}

// Spaces at either end of a text can be lost on reading unless the element asks for them to be
// preserved. CR is not listed because put_cell_text stores it escaped.
bool edge_space(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Writes the rows of a worksheet as XML, cell by cell.
class SheetRows {
public:
    // Keeps a reference: `letters` must outlive this object and have an entry for each column
    // index passed in. A row is one begin_row, its cells in ascending column order, then end_row.
    explicit SheetRows(const std::vector<std::string>& letters) : letters_(letters) {}

    // Row `sheet_row` (1-based) of the sheet; a row without cells is left out.
    void begin_row(TextBlock& out, std::size_t sheet_row) {
        // Remembered so that end_row can take the opening tag back when no cell followed.
        row_start_ = out.size();
        cells_ = 0;
        // 8 bytes of opening, at most 20 digits and 2 closing bytes fit into 32.
        char* w = tail(out, 32);
        std::memcpy(w, "<row r=\"", 8);
        w += 8;
        // The digits are kept for the whole row because each cell reference ends with them, as in
        // "AB12".
        row_digits_ = static_cast<std::size_t>(std::to_chars(digits_, digits_ + sizeof digits_, sheet_row).ptr - digits_);
        std::memcpy(w, digits_, row_digits_);
        w += row_digits_;
        std::memcpy(w, "\">", 2);
        out.commit(static_cast<std::size_t>(w + 2 - out.tail()));
    }
    void end_row(TextBlock& out) {
        // row_start_ is an offset into the block, so the block must not be cleared between
        // begin_row and end_row. sheet_block flushes only after end_row.
        if (cells_ == 0) {
            out.truncate(row_start_);
            return;
        }
        out.put("</row>", 6);
    }

    // `style` 0 is a plain number, 1 .. 4 a date-time of the class one below (styles_xml).
    void number(TextBlock& out, std::size_t col, double d, int style) {
        // Indexed by `style`, which must be 0 to 4. The entries go on right after the closing
        // quote of the cell reference that `open` writes.
        static constexpr std::string_view kOpen[] = {"><v>", " s=\"1\"><v>", " s=\"2\"><v>", " s=\"3\"><v>",
                                                     " s=\"4\"><v>"};
        char* w = open(out, col, kOpen[style], 64);
        // Whole numbers in plain digits ("100000", not the shorter "1e+05"); others in the
        // shortest form that reads back as the same double.
        if (d == std::trunc(d) && std::fabs(d) < 1e15)
            w = std::to_chars(w, w + 32, static_cast<long long>(d)).ptr;
        else
            w = std::to_chars(w, w + 32, d).ptr;
        std::memcpy(w, "</v></c>", 8);
        out.commit(static_cast<std::size_t>(w + 8 - out.tail()));
    }
    void boolean(TextBlock& out, std::size_t col, bool b) {
        char* w = open(out, col, " t=\"b\"><v>", 32);
        *w++ = b ? '1' : '0';
        std::memcpy(w, "</v></c>", 8);
        out.commit(static_cast<std::size_t>(w + 8 - out.tail()));
    }
    void text(TextBlock& out, std::size_t col, std::string_view s) {
        // `s` must not be empty, as its first and last bytes are read. The callers skip empty
        // texts.
        const bool keep = edge_space(s.front()) || edge_space(s.back());
        char* w = open(out, col, keep ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">" : " t=\"inlineStr\"><is><t>", 64);
        // The opening has to count as content before put_cell_text appends, or the text would be
        // written over it.
        out.commit(static_cast<std::size_t>(w - out.tail()));
        put_cell_text(out, s);
        out.put("</t></is></c>", 13);
    }

private:
    // Reserves first and takes the pointer afterwards, since growing the block may move its
    // memory. The caller writes from there and commits the bytes used before it appends in any
    // other way.
    static char* tail(TextBlock& out, std::size_t room) {
        out.ensure(room);
        return out.tail();
    }
    // Starts cell `col` of the current row up to the end of `rest`; returns where to go on.
    char* open(TextBlock& out, std::size_t col, std::string_view rest, std::size_t room) {
        // This count is what makes end_row keep the row.
        ++cells_;
        const std::string& l = letters_[col];
        // `room` must also cover the seven fixed bytes around the reference: a number needs at
        // most 7 + 32 + 8 = 47 of its 64.
        char* w = tail(out, room + l.size() + row_digits_ + rest.size());
        std::memcpy(w, "<c r=\"", 6);
        w += 6;
        std::memcpy(w, l.data(), l.size());
        w += l.size();
        std::memcpy(w, digits_, row_digits_);
        w += row_digits_;
        *w++ = '"';
        std::memcpy(w, rest.data(), rest.size());
        return w + rest.size();
    }

    const std::vector<std::string>& letters_;
    std::size_t row_start_ = 0, cells_ = 0, row_digits_ = 0;
    // The current row number without a terminator; row_digits_ is its length.
    char digits_[24] = {};
};

// One stretch of the sheet, compressed in one or more pieces, or the reason it cannot be
// written. A piece holds up to about kPieceBytes of XML, so very long texts do not make one
// block's XML grow without bound.
struct SheetBlock {
    TextBlock xml;  // kept for reuse
    // Pieces beyond `count` stay from an earlier use so that their storage can be used again.
    std::vector<DeflatedPiece> pieces;  // the first `count` are this block's
    std::size_t count = 0;
    // Set when a text exceeds the cell limit; write_xlsx then writes none of this block's pieces.
    std::string error;
};

// 8 MiB, compared after each finished row, so a piece can exceed it by up to one row.
constexpr std::size_t kPieceBytes = std::size_t{8} << 20;

constexpr int kSheetLevel = 1;  // fast deflate for the bulk of the file

// Compresses the block's XML so far into its next piece.
void flush_piece(SheetBlock& block) {
    // Grows the list only when no earlier piece is left to overwrite: with two left from the last
    // use, the first two calls fill those and the third appends.
    if (block.count == block.pieces.size()) block.pieces.emplace_back();
    DeflatedPiece& piece = block.pieces[block.count++];
    // `false` keeps the deflate stream open, because the sheet is one stream over many pieces and
    // only the tail in write_xlsx ends it.
    if (!deflate_piece(std::string_view(block.xml.data(), block.xml.size()), kSheetLevel, false, piece))
        throw std::bad_alloc();
    block.xml.clear();
}

// Formats and compresses the rows of `spans`.
SheetBlock sheet_block(const WritePlan& plan, const std::vector<std::string>& letters,
                       const std::vector<RowSpan>& spans, SheetBlock block) {
    // The block may have held other rows before, so its XML, count and error are reset here, while
    // `pieces` stays for flush_piece to refill.
    block.xml.clear();
    // The 64 KiB above the flush threshold take the row that crosses it.
    block.xml.ensure(kPieceBytes + (std::size_t{1} << 16));  // a block's XML grows no further, mostly
    block.count = 0;
    block.error.clear();
    SheetRows rows(letters);
    TextBlock& out = block.xml;
    const std::size_t ncols = plan.columns.size();
    // The view from typed_text_form may point in here, so each text is written out before the next
    // cell is formed.
    char scratch[kTextFormMax];
    auto put_text = [&](std::size_t sheet_row, std::size_t col, std::string_view s) -> bool {
        // A UTF-8 byte never makes more than one UTF-16 unit, so a text of up to 32,767 bytes fits
        // without counting. 60,000 bytes of three-byte characters count 20,000 and pass as well.
        if (s.size() > kCellMaxChars) {
            const std::size_t n = utf16_length(s);
            if (n > kCellMaxChars) {
                block.error = too_long(n, sheet_row, col, plan.columns[col].name);
                return false;
            }
        }
        rows.text(out, col, s);
        return true;
    };
    for (const RowSpan& span : spans) {
        const OutPart& part = *span.part;
        RowCursor row(*span.table);
        // Advances for rows that end_row takes back too, so a row without cells leaves a gap and
        // the later rows keep their numbers.
        std::size_t sheet_row = span.first_row;
        for (std::size_t r = span.begin; r < span.end; ++r, ++sheet_row) {
            heartbeat();
            rows.begin_row(out, sheet_row);
            // The cursor counts from the start of span.table, which can be a piece of the part:
            // row 5,000 with an offset of 4,096 is row 904 there.
            row.seek(r - span.offset);
            for (std::size_t c = 0; c < ncols; ++c) {
                const std::int32_t pc = part.cols[c];
                // This part lacks the column; with no cell written, the sheet shows it empty.
                if (pc < 0) continue;
                const CellView v = row.cell(static_cast<std::size_t>(pc));
                const OutColumn& oc = plan.columns[c];
                if (oc.form == CellForm::AsText) {
                    const std::string_view s = typed_text_form(v, scratch);
                    // Returning at the first text over the limit leaves unfinished XML behind,
                    // which is harmless because write_xlsx looks at `error` before it touches the
                    // pieces.
                    if (!s.empty() && !put_text(sheet_row, c, s)) return block;
                    continue;
                }
                switch (v.kind) {
                    case CellKind::Missing: break;
                    case CellKind::Source: {
                        if (v.text.empty()) break;
                        double d;
                        bool b;
                        // source_kind is decided for the column, not the cell, so a cell that does
                        // not parse falls through to the text branch and keeps its content.
                        if (oc.source_kind == NaturalKind::Number && parse_plain_number(v.text, d)) {
                            rows.number(out, c, d, 0);
                        } else if (oc.source_kind == NaturalKind::Boolean && parse_boolean(v.text, b)) {
                            rows.boolean(out, c, b);
                        } else if (!put_text(sheet_row, c, v.text)) {
                            return block;
                        }
                        break;
                    }
                    case CellKind::Text:
                        if (!v.text.empty() && !put_text(sheet_row, c, v.text)) return block;
                        break;
                    case CellKind::Number:
                        // A worksheet has no number for infinity or NaN, so such a cell is left
                        // empty.
                        if (std::isfinite(v.number)) rows.number(out, c, v.number, 0);
                        break;
                    // The DateClass value plus one is the cell style, so its order must match the
                    // entries in styles_xml. A time of day held as 45000.75 is written as 0.75.
                    case CellKind::DateTime:
                        // A time of day is the serial's fraction, as its text form shows it.
                        if (std::isfinite(v.number))
                            rows.number(out, c, v.date == DateClass::Time ? v.number - std::floor(v.number) : v.number,
                                        1 + static_cast<int>(v.date));
                        break;
                    case CellKind::Boolean: rows.boolean(out, c, v.boolean); break;
                }
            }
            rows.end_row(out);
            // Done between rows, so each piece ends with a complete row.
            if (out.size() >= kPieceBytes) flush_piece(block);
        }
    }
    // A block whose rows all lack cells still yields one piece, of empty XML. When the last row
    // has just caused a flush, no empty piece is added.
    if (out.size() || block.count == 0) flush_piece(block);
    return block;
}

constexpr std::string_view kXmlDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// The stem of the relationship types, which append "/worksheet" and the like, and the namespace
// bound to the prefix r in the workbook and the sheet.
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Gives each part its media type, by extension or by an override for one name. A part added in
// write_xlsx needs an override here unless a default fits. Names start with a slash here but not
// in the ZIP entries.
std::string content_types() {
    return std::string(kXmlDecl) +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/docProps/app.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
           "</Types>";
}

// A reader starts here and follows the officeDocument relationship to the workbook. Targets are
// relative to the package root and must match the entry names used in write_xlsx.
std::string package_rels() {
    return std::string(kXmlDecl) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" + std::string(kRelNs) + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"" + std::string(kRelNs) + "/extended-properties\" "
           "Target=\"docProps/app.xml\"/>"
           "</Relationships>";
}

std::string app_props() {
    return std::string(kXmlDecl) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
           "<Application>Vantorel</Application></Properties>";
}

// The sheet's r:id is looked up in workbook_rels, so "rId1" has to remain the worksheet's id
// there.
std::string workbook_xml() {
    return std::string(kXmlDecl) + "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" + std::string(kRelNs) +
           "\"><workbookPr/><bookViews><workbookView/></bookViews>"
           "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

// Targets are relative to the folder xl: "worksheets/sheet1.xml" means the entry
// "xl/worksheets/sheet1.xml".
std::string workbook_rels() {
    return std::string(kXmlDecl) +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" + std::string(kRelNs) + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"" + std::string(kRelNs) + "/styles\" Target=\"styles.xml\"/>"
           "</Relationships>";
}

// Cell style 0 is the default; styles 1 .. 4 show date-times, dates, times of day and elapsed
// times, in the order of DateClass.
std::string styles_xml() {
    // A cell's style number is an index into cellXfs, so entries must not be reordered, and each
    // count must follow its list. Custom number formats start at id 164. The brackets in "[h]" let
    // hours run past a day: 1.5 shows as 36:00:00.
    return std::string(kXmlDecl) + "<styleSheet xmlns=\"" + std::string(kMainNs) + "\">"
           "<numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>"
           "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd\"/><numFmt numFmtId=\"166\" formatCode=\"hh:mm:ss\"/>"
           "<numFmt numFmtId=\"167\" formatCode=\"[h]:mm:ss\"/></numFmts>"
           "<fonts count=\"1\"><font><sz val=\"11\"/><color rgb=\"FF000000\"/><name val=\"Calibri\"/>"
           "<family val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"5\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
           "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
           "<xf numFmtId=\"166\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
           "<xf numFmtId=\"167\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
           "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
}

// For use after a ZIP call has returned false. The size limit is no error of the system, so it
// gets its own text with the way out; anything else is reported as a failed write naming the
// target.
WriteResult zip_failure(const ZipWriter& zip, const Output& out_file) {
    if (zip.too_large())
        return failure("工作表超过了 xlsx 文件中一个部件最多容纳的 4 GiB；未写入任何内容："
                       "请导出为 csv 或 txt，它们能容纳所有行");
    return out_file.write_failure(zip.error());
}

}  // namespace

WriteResult write_xlsx(const WritePlan& plan, Output& out_file) {
    // Writes into the opened temporary file. Nothing here touches the target, as the commit is
    // left to write_table.
    ZipWriter zip(out_file.file());
    auto bail = [&] { return zip_failure(zip, out_file); };
    // The small parts are added whole. The sheet comes last and is written piece by piece between
    // zip.begin and zip.end.
    if (!zip.add("[Content_Types].xml", content_types(), 6) || !zip.add("_rels/.rels", package_rels(), 6) ||
        !zip.add("docProps/app.xml", app_props(), 6) || !zip.add("xl/workbook.xml", workbook_xml(), 6) ||
        !zip.add("xl/_rels/workbook.xml.rels", workbook_rels(), 6) || !zip.add("xl/styles.xml", styles_xml(), 6))
        return bail();

    const std::size_t ncols = plan.columns.size();
    const std::size_t nrows = plan.rows();
    std::vector<std::string> letters(ncols);
    // Built once and only read afterwards, so the worker threads can share it by reference.
    for (std::size_t c = 0; c < ncols; ++c) letters[c] = column_letters(c);

    // The sheet's start and its header row of names.
    SheetBlock head;
    {
        TextBlock& out = head.xml;
        std::string start = std::string(kXmlDecl) + "<worksheet xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" +
                            std::string(kRelNs) + "\"><dimension ref=\"A1";
        // The used range with the header row counted: 3 columns and 10 rows give "A1:C11". A
        // single column without rows, or no column at all, stays "A1".
        if (ncols && (ncols > 1 || nrows)) start += ":" + letters[ncols - 1] + std::to_string(nrows + 1);
        start += "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                 "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
        out.put(start.data(), start.size());
        SheetRows rows(letters);
        rows.begin_row(out, 1);
        for (std::size_t c = 0; c < ncols; ++c) {
            const std::string_view name = plan.columns[c].name;
            if (name.empty()) continue;
            if (name.size() > kCellMaxChars) {
                const std::size_t n = utf16_length(name);
                if (n > kCellMaxChars) return failure(too_long(n, 1, c, name));
            }
            rows.text(out, c, name);
        }
        // If every name is empty, this cuts back to where the row began, so the sheet's opening
        // before it survives.
        rows.end_row(out);
        flush_piece(head);
    }
    // The head is flushed once, so it has exactly one piece, and it must come before the pieces of
    // the rows.
    if (!zip.begin("xl/worksheets/sheet1.xml") || !zip.put(head.pieces[0])) return bail();

    // Rows are formatted and compressed in blocks on worker threads, a block of about
    // kBlockCells cells.
    constexpr std::size_t kBlockCells = std::size_t{1} << 17;
    // Whole rows, at least one per block: 10 columns give 131,072 / 10 = 13,107 rows and 16,384
    // columns give 8. The inner maximum avoids a division by zero for a plan without columns.
    const std::size_t block_rows = std::max<std::size_t>(1, kBlockCells / std::max<std::size_t>(1, ncols));
    std::vector<std::vector<RowSpan>> spans = cut_blocks(plan, block_rows);
    WriteResult result;
    PartTables tables;
    // The first function formats on worker threads and changes only the block it was given. The
    // second receives the finished blocks in row order and alone uses `zip` and `result`; it
    // returns false once `result` holds a failure.
    const BlocksEnd ended = ordered_blocks<SheetBlock>(
        spans, tables,
        [&plan, &letters](const std::vector<RowSpan>& block_spans, SheetBlock reuse) {
            return sheet_block(plan, letters, block_spans, std::move(reuse));
        },
        [&](const SheetBlock& block) {
            if (!block.error.empty()) {
                result = failure(block.error);
                return false;
            }
            // Stops at `count`, since later pieces can be leftovers from another block.
            for (std::size_t i = 0; i < block.count; ++i)
                if (!zip.put(block.pieces[i])) {
                    result = bail();
                    return false;
                }
            return true;
        });
    // Rows that could not be read again leave their reason in `tables`, whereas a failure met
    // while writing blocks is in `result`; both are checked before the sheet is closed.
    if (ended == BlocksEnd::RereadFailed) return failure(tables.error());
    if (!result.ok()) return result;

    // XFD1048576 is the last cell of a full sheet: 16,384 columns and the header plus 1,048,575
    // rows.
    const std::string end =
        "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
        "footer=\"0.3\"/><ignoredErrors><ignoredError sqref=\"A1:XFD1048576\" numberStoredAsText=\"1\"/>"
        "</ignoredErrors></worksheet>";
    DeflatedPiece tail;
    // `true` ends the sheet's deflate stream, so no piece may follow this one.
    if (!deflate_piece(end, kSheetLevel, true, tail)) throw std::bad_alloc();
    // The order matters: the tail completes the sheet's XML, `end` closes its entry and `finish`
    // completes the package. The first failure skips the rest.
    if (!zip.put(tail) || !zip.end() || !zip.finish()) return bail();
    // Flushes the stream so that a late write error appears here, before write_table commits.
    return out_file.finish();
}

// Looks only at row and column counts, so no cell is read. 1,048,575 data rows pass and one more
// is refused; when both limits are exceeded, the rows are the ones reported.
WriteResult check_sheet_size(const WritePlan& plan) {
    const std::size_t rows = plan.rows();
    if (rows > kSheetMaxDataRows)
        return failure("表格共有 " + thousands(rows) + " 行数据；xlsx 工作表在字段名行之下最多容纳 " +
                       thousands(kSheetMaxDataRows) + " 行，第 " + thousands(kSheetMaxDataRows + 1) +
                       " 行起的数据放不下；未写入任何内容：请导出为 csv 或 txt，它们能容纳所有行");
    if (plan.columns.size() > kSheetMaxCols)
        return failure("表格共有 " + thousands(plan.columns.size()) + " 列；xlsx 工作表最多容纳 " +
                       thousands(kSheetMaxCols) + " 列（A 到 XFD），第 " + thousands(kSheetMaxCols + 1) +
                       " 列起放不下；未写入任何内容：请导出为 csv 或 txt，它们能容纳所有列");
    return {};
}

}  // namespace vantorel::write_detail
