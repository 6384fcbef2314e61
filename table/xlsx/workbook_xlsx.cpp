// xlsx: our own package reader. Only the parts the first worksheet's cells need are inflated:
// the package relationships (or the content types when those name no workbook), the workbook
// and its relationships, the shared strings, the number formats of the styles, and the first
// worksheet. Formulas are never evaluated: a formula cell gives its cached value.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "table/headers.h"
#include "table/heartbeat.h"
#include "table/source_file.h"

#include "table/workbook/workbook_cells.h"
#include "table/workbook/workbook_readers.h"
#include "table/xlsx/xlsx_sheet.h"
#include "table/xlsx/xml_scan.h"
#include "table/xlsx/zip_reader.h"

namespace vantorel {

namespace {

const char* kDamaged = "工作簿已损坏或不完整：";

struct Rel {
    std::string id, type, target;
};

std::vector<Rel> read_rels(std::string_view xml) {
    std::vector<Rel> out;
    XmlCursor cur(xml);
    XmlTag t;
    bool root = true;
    while (cur.next(t)) {
        if (root) cur.adopt(t, XmlNs::PackageRels), root = false;
        if (t.closing || t.name() != "Relationship" || !cur.in(t, XmlNs::PackageRels)) continue;
        if (cur.attr(t, "TargetMode") == "External") continue;
        out.push_back({xml_unescape(cur.attr(t, "Id")), xml_unescape(cur.attr(t, "Type")),
                       xml_unescape(cur.attr(t, "Target"))});
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

const Rel* rel_of_type(const std::vector<Rel>& rels, std::string_view type_end) {
    for (const Rel& r : rels)
        if (ends_with(r.type, type_end)) return &r;
    return nullptr;
}

// "a/b/../c/./d" as "a/c/d"; '\' counts as '/'.
std::string normalize_part(std::string_view path) {
    std::vector<std::string> parts;
    std::string seg;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        const char c = i < path.size() ? path[i] : '/';
        if (c != '/' && c != '\\') {
            seg += c;
            continue;
        }
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        seg.clear();
    }
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
}

// A relationship target seen from the part in folder `dir`: absolute ("/xl/...") or relative.
std::string resolve(std::string_view dir, std::string_view target) {
    if (!target.empty() && (target[0] == '/' || target[0] == '\\')) return normalize_part(target.substr(1));
    return normalize_part(std::string(dir) + "/" + std::string(target));
}

std::string dir_of(std::string_view part) {
    const auto slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash));
}

std::string rels_of(std::string_view part) {
    const auto slash = part.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    const std::string dir = dir_of(part);
    return (dir.empty() ? "" : dir + "/") + "_rels/" + std::string(file) + ".rels";
}

// Targets are URIs: "sheet%201.xml" names the entry "sheet 1.xml".
std::string percent_decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1; };
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

class Package {
public:
    explicit Package(ZipPackage& zip) : zip_(zip) {}

    // The part as named, or its percent-decoded name when only that exists.
    std::string existing(const std::string& part) const {
        if (zip_.has(part)) return part;
        const std::string decoded = percent_decoded(part);
        return zip_.has(decoded) ? decoded : std::string();
    }
    // Reads an XML part that must exist, as UTF-8 with LF line ends (xml_part_text); false
    // with reason() set otherwise. The text stays until the next read.
    bool read(const std::string& part, ZipBuffer& store, std::string_view& xml) {
        bool missing = false;
        const std::string name = existing(part);
        reason_.clear();
        std::string_view raw;
        if (!zip_.read(name.empty() ? part : name, store, raw, missing)) return false;
        std::string why;
        if (xml_part_text(raw, text_, xml, why, store.data())) return true;
        reason_ = "工作簿的部件 " + (name.empty() ? part : name) + " 无法读取：" + why;
        return false;
    }
    const std::string& reason() const { return reason_.empty() ? zip_.reason() : reason_; }
    void release() { std::string().swap(text_); }

private:
    ZipPackage& zip_;
    std::string text_;  // a part converted or with its line ends changed
    std::string reason_;
};

// The workbook part: the package's officeDocument relationship; failing that, the part the
// content types declare as a spreadsheet's main part; failing that, the usual name. Empty,
// with `damaged` set, when one of those parts cannot be read.
std::string workbook_part(Package& pkg, bool& damaged) {
    ZipBuffer store;
    std::string_view xml;
    damaged = false;
    if (!pkg.existing("_rels/.rels").empty()) {
        if (!pkg.read("_rels/.rels", store, xml)) return damaged = true, std::string();
        const std::vector<Rel> rels = read_rels(xml);
        if (const Rel* r = rel_of_type(rels, "/officeDocument")) {
            const std::string part = resolve("", r->target);
            if (!pkg.existing(part).empty()) return pkg.existing(part);
        }
    }
    if (!pkg.existing("[Content_Types].xml").empty()) {
        if (!pkg.read("[Content_Types].xml", store, xml)) return damaged = true, std::string();
        XmlCursor cur(xml);
        XmlTag t;
        bool root = true;
        while (cur.next(t)) {
            if (root) cur.adopt(t, XmlNs::ContentTypes), root = false;
            if (t.closing || t.name() != "Override" || !cur.in(t, XmlNs::ContentTypes)) continue;
            const std::string type = xml_unescape(cur.attr(t, "ContentType"));
            if (type.find("spreadsheetml") != std::string::npos && ends_with(type, ".main+xml")) {
                const std::string part = resolve("", xml_unescape(cur.attr(t, "PartName")));
                if (!pkg.existing(part).empty()) return pkg.existing(part);
            }
        }
    }
    return pkg.existing("xl/workbook.xml");
}

struct WorkbookInfo {
    bool is_workbook = false;  // the root element is a workbook
    bool date1904 = false;
    std::string first_sheet_id;
};

WorkbookInfo read_workbook_part(std::string_view xml) {
    WorkbookInfo info;
    XmlCursor cur(xml);
    XmlTag t;
    bool root = true, in_sheets = false;
    // Only SpreadsheetML's own elements count: an extension's element of the same name (such
    // as x15:workbookPr) never changes what the workbook says.
    while (cur.next(t)) {
        const std::string_view n = t.name();
        if (root) {
            if (n == "workbook") cur.adopt(t, XmlNs::Main);
            info.is_workbook = n == "workbook" && cur.in(t, XmlNs::Main);
            root = false;
        }
        if (!cur.in(t, XmlNs::Main)) continue;
        if (n == "sheets") {
            in_sheets = !t.closing && !t.self_closing;
        } else if (t.closing) {
            continue;
        } else if (n == "extLst") {
            cur.skip(t);
        } else if (n == "workbookPr") {
            const std::string_view v = cur.attr(t, "date1904");
            info.date1904 = v == "1" || v == "true";
        } else if (n == "sheet" && in_sheets && info.first_sheet_id.empty()) {
            std::string_view id = cur.attr(t, "id", XmlNs::OfficeRels);
            if (id.empty()) id = find_attr(t.attrs, "id", /*prefixed=*/true);  // a namespace of its own
            info.first_sheet_id = xml_unescape(id);
            if (info.first_sheet_id.empty()) info.first_sheet_id = "\x01";  // a sheet without a relationship
        }
    }
    return info;
}

// The shared strings, all in one pool: in memory, or, for a part larger than `spill_from`
// bytes, in a temporary file that is mapped (as large parts are inflated), so that the strings
// of a sheet larger than the memory budget are not the program's own memory.
class SharedStrings {
public:
    // As many as a worksheet can hold cells: more could never all be used.
    static constexpr std::size_t kMaxStrings = SheetCells::max_cells;
    void set_spill_from(std::size_t n) { spill_from_ = n; }
    bool too_many() const { return too_many_; }
    bool get(std::size_t i, std::string_view& out) const {
        if (i >= spans_.size()) return false;
        out = std::string_view((mapped_.empty() ? pool_.data() : mapped_.data()) + spans_[i].first, spans_[i].second);
        return true;
    }
    // False when the part is cut short or malformed.
    bool read(std::string_view xml) {
        XmlCursor cur(xml);
        XmlTag t;
        std::string_view root;
        bool closed = false;
        std::string text;
        // The texts are never longer than the part.
        if (xml.size() > spill_from_) {
            std::string why;
            mapped_ = SourceBytes::temporary(xml.size(), why);
            if (mapped_.size() != xml.size()) mapped_ = SourceBytes();  // no room on the disk: in memory
        }
        if (mapped_.empty()) pool_.reserve(xml.size());
        while (cur.next(t)) {
            if (root.empty() && !t.closing) {
                root = t.qname;
                closed = t.self_closing;  // an empty table may close itself
                cur.adopt(t, XmlNs::Main);
            }
            if (t.closing) {
                if (same_name(t.qname, root)) closed = true;
                continue;
            }
            if (!name_is(t.name(), "si") || !cur.in(t, XmlNs::Main)) {
                if (name_is(t.name(), "extLst") && !cur.skip(t)) return false;
                continue;
            }
            if (spans_.size() >= kMaxStrings) {
                too_many_ = true;
                return false;
            }
            // A plain item's text is taken where it lies; a rich one's is gathered first. Either
            // is decoded when it holds an escape.
            std::string_view item;
            bool gathered = true;
            if (t.qname.size() == 2 && !t.self_closing && cur.plain_content("<t>", "</t></si>", item)) {
                gathered = item.find("_x") != std::string_view::npos;
                if (gathered) text.assign(item.data(), item.size());
            } else {
                text.clear();
                if (!t.self_closing && !item_text(cur, t, text)) return false;
            }
            if (gathered) {
                if (text.find("_x") != std::string::npos) decode_x_escapes(text);
                item = text;
            }
            const std::size_t start = used();
            if (!mapped_.empty()) {
                if (item.size() > mapped_.size() - start) return false;
                std::memcpy(mapped_.data() + start, item.data(), item.size());
                used_ += item.size();
            } else {
                pool_ += item;
            }
            spans_.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(item.size()));
        }
        return !cur.malformed() && closed;
    }

private:
    // The texts of one item: a plain <t> and the <t> of every rich run, in order; phonetic
    // runs and their properties are left out.
    static bool item_text(XmlCursor& cur, const XmlTag& si, std::string& text) {
        XmlTag in;
        while (cur.next(in)) {
            if (in.closing) {
                if (same_name(in.qname, si.qname)) return true;
                continue;
            }
            const std::string_view n = in.name();
            if (!cur.in(in, XmlNs::Main)) {
                if (!cur.skip(in)) return false;  // an extension's content is no text of ours
            } else if (name_is(n, "t")) {
                if (!cur.text(in, text)) return false;
            } else if (name_is(n, "rPh") || name_is(n, "phoneticPr") || name_is(n, "rPr")) {
                if (!cur.skip(in)) return false;
            }
        }
        return false;
    }

    std::size_t used() const { return mapped_.empty() ? pool_.size() : used_; }

    std::string pool_;  // never longer than the part, which is at most 1 GiB
    SourceBytes mapped_;  // or the pool in a mapped temporary file
    std::size_t used_ = 0;
    std::size_t spill_from_ = static_cast<std::size_t>(-1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;
    bool too_many_ = false;
};

// Which cell formats (cellXfs, by index) show a date or a time. False when the part is cut
// short or malformed.
bool read_date_formats(std::string_view xml, std::vector<FormatClass>& out) {
    std::map<std::size_t, std::string> codes;  // custom number formats: id -> code
    std::vector<std::size_t> xf_format;        // cell format -> number format id
    XmlCursor cur(xml);
    XmlTag t;
    std::string_view root;
    bool closed = false;
    enum { Other, NumFmts, CellXfs } section = Other;
    while (cur.next(t)) {
        const std::string_view n = t.name();
        if (root.empty() && !t.closing) {
            root = t.qname;
            closed = t.self_closing;
            cur.adopt(t, XmlNs::Main);
        }
        if (t.closing) {
            if (t.qname == root) closed = true;
            if ((n == "numFmts" || n == "cellXfs") && cur.in(t, XmlNs::Main)) section = Other;
            continue;
        }
        if (!cur.in(t, XmlNs::Main)) continue;
        if (n == "extLst") {
            cur.skip(t);
        } else if (n == "numFmts" || n == "cellXfs") {
            if (!t.self_closing) section = n == "numFmts" ? NumFmts : CellXfs;
        } else if (n == "numFmt" && section == NumFmts) {
            std::size_t id = 0;
            const std::string_view v = cur.attr(t, "numFmtId");
            if (std::from_chars(v.data(), v.data() + v.size(), id).ec == std::errc())
                codes[id] = xml_unescape(cur.attr(t, "formatCode"));
        } else if (n == "xf" && section == CellXfs) {
            std::size_t id = 0;
            const std::string_view v = cur.attr(t, "numFmtId");
            if (std::from_chars(v.data(), v.data() + v.size(), id).ec != std::errc()) id = 0;
            xf_format.push_back(id);
        }
    }
    if (cur.malformed() || !closed) return false;
    out = date_formats_of(xf_format, codes);
    return true;
}

}  // namespace

ReadResult read_xml2003(std::string_view bytes, std::size_t skiprows, HeaderMode header) {
    SheetCells cells;
    std::string error, owned;
    std::string_view xml;
    if (!xml_part_text(bytes, owned, xml, error)) return ReadResult::fail("工作簿无法读取：" + error);
    if (!scan_xml2003(xml, cells, error)) return ReadResult::fail("工作簿无法读取：" + error);
    return cells.build(skiprows, header);
}

namespace {

// A package opened up to the XML of its first worksheet: what reading its cells needs.
struct OpenBook {
    ZipPackage zip;
    Package pkg{zip};
    ZipBuffer store;
    SharedStrings strings;
    std::vector<FormatClass> date_formats;
    bool date1904 = false;
    std::string sheet_part;
    std::string_view xml;  // the sheet, in `store` or in the package or in `pkg`

    OpenBook() = default;
    OpenBook(const OpenBook&) = delete;
    OpenBook& operator=(const OpenBook&) = delete;

    // Empty, or why the package cannot be read.
    std::string open(std::string_view bytes, std::size_t spill_from);
    void prepare(SheetCells& cells) const {
        cells.date_formats = date_formats;
        cells.date_shift = date1904 ? 1462.0 : 0.0;
    }
};

std::string OpenBook::open(std::string_view bytes, std::size_t spill_from) {
    if (!zip.open(bytes)) return zip.reason();
    store.set_spill_from(spill_from);

    bool damaged = false;
    const std::string wb_part = workbook_part(pkg, damaged);
    if (damaged) return pkg.reason();
    if (wb_part.empty()) return "文件不是 Excel 工作簿：ZIP 包中没有 xlsx 工作簿部件（可能是其他类型的文档）";
    if (!pkg.read(wb_part, store, xml)) return pkg.reason();
    const WorkbookInfo info = read_workbook_part(xml);
    if (!info.is_workbook)
        return "文件不是 Excel 工作簿：ZIP 包中的 " + wb_part + " 不是 xlsx 工作簿（可能是其他类型的文档）";
    if (info.first_sheet_id.empty()) return "工作簿没有工作表";

    const std::string wb_dir = dir_of(wb_part);
    std::vector<Rel> rels;
    const std::string rels_part = rels_of(wb_part);
    if (!pkg.existing(rels_part).empty()) {
        if (!pkg.read(rels_part, store, xml)) return pkg.reason();
        rels = read_rels(xml);
    }
    for (const Rel& r : rels)
        if (r.id == info.first_sheet_id) sheet_part = resolve(wb_dir, r.target);
    if (sheet_part.empty())
        return std::string(kDamaged) + "找不到第一个工作表的部件（" + rels_part + " 中没有它的关系）";

    // A part the relationships leave out is looked for under its usual name.
    auto related = [&](std::string_view type_end, const char* usual) {
        const Rel* r = rel_of_type(rels, type_end);
        const std::string part = r ? resolve(wb_dir, r->target) : resolve(wb_dir, usual);
        return pkg.existing(part);
    };

    if (const std::string part = related("/sharedStrings", "sharedStrings.xml"); !part.empty()) {
        if (!pkg.read(part, store, xml)) return pkg.reason();
        strings.set_spill_from(spill_from);
        if (!strings.read(xml))
            return strings.too_many() ? "工作簿的共享字符串超过 " + std::to_string(SharedStrings::kMaxStrings) +
                                            " 个，无法读取"
                                      : std::string(kDamaged) + part + " 的 XML 不完整";
    }
    if (const std::string part = related("/styles", "styles.xml"); !part.empty()) {
        if (!pkg.read(part, store, xml)) return pkg.reason();
        if (!read_date_formats(xml, date_formats)) return std::string(kDamaged) + part + " 的 XML 不完整";
    }
    date1904 = info.date1904;

    if (pkg.existing(sheet_part).empty()) return std::string(kDamaged) + "缺少第一个工作表的部件 " + sheet_part;
    if (!pkg.read(sheet_part, store, xml)) return pkg.reason();
    return {};
}

// The rows of an open book's first worksheet, a run of about `pause` cells at a time, settled
// as a whole read settles them.
class SheetWalk {
public:
    SheetWalk(const OpenBook& book, std::size_t skiprows, std::size_t pause)
        : lookup_{&book.strings}, scanner_(book.xml, shared_, cells, book.sheet_part), skiprows_(skiprows),
          pause_(std::max<std::size_t>(pause, 1)) {
        book.prepare(cells);
    }

    enum class Next { Rows, End, OutOfOrder, Failed };
    // The next run: its rows in cells.settled().
    Next next() {
        if (done_) return Next::End;
        cells.drop_settled();
        const SheetScanner::Step step = scanner_.scan(pause_);
        if (step == SheetScanner::Step::Failed) return Next::Failed;
        done_ = step == SheetScanner::Step::Done;
        return cells.settle_rows(done_) ? Next::Rows : Next::OutOfOrder;
    }
    const std::string& error() const { return scanner_.error(); }
    // A row the table takes: at or after the skipped rows, and not empty.
    bool kept(const SheetCells::SettledRow& r) const { return r.width > 0 && r.row >= skiprows_; }

    SheetCells cells;

private:
    struct Lookup {
        const SharedStrings* strings;
        bool operator()(std::size_t i, std::string_view& s) const { return strings->get(i, s); }
    } lookup_;
    SharedLookup shared_{lookup_};
    SheetScanner scanner_;
    std::size_t skiprows_, pause_;
    bool done_ = false;
};

// The names of the columns, from the header row's cells when there is one.
std::vector<std::string> column_names(std::vector<std::pair<std::size_t, std::string>> head, bool header,
                                      std::size_t width) {
    std::vector<std::string> names(width);
    if (!header) {
        for (std::size_t c = 0; c < width; ++c) names[c] = std::to_string(c);
        return names;
    }
    for (auto& [col, text] : head)
        if (col < width) names[col] = std::move(text);
    return header_names(std::move(names));
}

// The names and the row count a whole read gives, and its refusals, from a walk over the
// rows. Neither a table nor a reason when the rows do not come in order.
ReadResult survey(const OpenBook& book, std::size_t skiprows, HeaderMode header, std::size_t piece_cells) {
    SheetWalk walk(book, skiprows, piece_cells);
    std::size_t kept = 0, width = 0, cells = 0;
    std::vector<std::pair<std::size_t, std::string>> head;
    for (;;) {
        const SheetWalk::Next n = walk.next();
        if (n == SheetWalk::Next::Failed) return ReadResult::fail(walk.error());
        if (n == SheetWalk::Next::OutOfOrder) return ReadResult{};
        if (n == SheetWalk::Next::End) break;
        for (const auto& r : walk.cells.settled()) {
            cells += r.end - r.begin;
            if (!walk.kept(r)) continue;
            if (kept++ == 0 && header == HeaderMode::Infer) head = walk.cells.name_texts(r);
            width = std::max(width, r.width);
        }
    }
    if (kept == 0)
        return ReadResult::fail(skiprows ? "第一个工作表在跳过的 " + std::to_string(skiprows) + " 行之后没有含数据的行"
                                         : "第一个工作表为空");
    const std::size_t budget = std::max<std::size_t>(ReadLimits::min_cell_budget, cells * 16);
    if (kept * width > budget)
        return ReadResult::fail("工作表太稀疏，无法读取：" + std::to_string(kept) + " 行，" + std::to_string(width) +
                                " 列");
    Table t;
    for (auto& n : column_names(std::move(head), header == HeaderMode::Infer, width)) t.add_column(std::move(n));
    for (std::size_t r = header == HeaderMode::Infer ? 1 : 0; r < kept; ++r) t.finish_row();
    ReadResult out{std::move(t), {}};
    out.in_pieces = true;
    return out;
}

}  // namespace

ReadResult read_xlsx(std::string_view bytes, std::size_t skiprows, HeaderMode header, ReadMemory memory) {
    OpenBook book;
    if (std::string why = book.open(bytes, memory.map_from); !why.empty()) return ReadResult::fail(why);
    if (book.xml.size() > memory.pieces_from) {
        ReadResult r = survey(book, skiprows, header, memory.piece_cells);
        if (r.table || !r.reason.empty()) return r;
        // Rows out of order: the sheet is read whole.
    }
    SheetCells cells;
    book.prepare(cells);
    std::string error;
    const auto lookup = [&](std::size_t i, std::string_view& s) { return book.strings.get(i, s); };
    if (!scan_sheet_xml(book.xml, lookup, cells, error, book.sheet_part)) return ReadResult::fail(error);
    book.store.release();
    book.pkg.release();
    return cells.build(skiprows, header);
}

struct WorkbookPieces::State {
    FileBytes file;
    OpenBook book;
    std::unique_ptr<SheetWalk> walk;
    std::vector<std::string> names;
    bool named = false;         // names holds the columns' names
    std::size_t kept = 0;       // kept rows met
    std::size_t next_row = 0;   // the data row met next
    std::size_t width = 0;      // the widest kept row met
    bool ended = false;
};

WorkbookPieces::WorkbookPieces(std::filesystem::path path, std::size_t skiprows, HeaderMode header, std::size_t width,
                               ReadMemory memory)
    : path_(std::move(path)), skiprows_(skiprows), header_(header), width_(width), memory_(memory) {}

WorkbookPieces::~WorkbookPieces() = default;

bool WorkbookPieces::changed() const { return changed_; }

// Every exception but the user's stop becomes a reason, as in a whole read; the file is let go.
template <class F>
auto WorkbookPieces::guarded(F&& f, std::string& reason) -> decltype(f()) {
    try {
        return f();
    } catch (const StepAbandoned&) {
        state_.reset();
        throw;
    } catch (const std::bad_alloc&) {
        reason = "内存不足，无法读取工作簿";
    } catch (const std::exception& e) {
        std::string what = e.what();
        reason = "工作簿已损坏或无法读取（" + (what.empty() ? std::string("未知错误") : what) + "）";
    }
    state_.reset();
    return {};
}

ReadResult WorkbookPieces::piece(std::size_t row) {
    std::string reason;
    ReadResult r = guarded([&] { return read_piece(row); }, reason);
    if (!reason.empty()) r = ReadResult::fail(reason);
    return r;
}

bool WorkbookPieces::finish(std::size_t& rows, std::size_t& width, std::string& reason) {
    return guarded([&] { return finish_walk(rows, width, reason); }, reason);
}

ReadResult WorkbookPieces::read_piece(std::size_t row) {
    if (state_ && row < state_->next_row) state_.reset();
    if (!state_) {
        auto s = std::make_unique<State>();
        std::error_code ec;
        if (!std::filesystem::exists(path_, ec)) return ReadResult::fail("无法打开文件：文件不存在");
        s->file = read_or_map_file_bytes(path_, ReadLimits::max_file_bytes, memory_.map_from);
        if (!s->file.ok) return ReadResult::fail(s->file.reason);
        if (s->file.bytes.empty()) return ReadResult::fail("文件为空");
        if (std::string why = s->book.open(s->file.bytes.view(), memory_.map_from); !why.empty())
            return ReadResult::fail(why);
        s->walk = std::make_unique<SheetWalk>(s->book, skiprows_, memory_.piece_cells);
        if (header_ == HeaderMode::None) {
            s->names = column_names({}, false, width_);
            s->named = true;
        }
        state_ = std::move(s);
    }
    State& s = *state_;
    Table t;
    bool started = false;
    while (!s.ended && t.rows() == 0) {
        const SheetWalk::Next n = s.walk->next();
        if (n == SheetWalk::Next::Failed) {
            std::string why = s.walk->error();
            state_.reset();
            return ReadResult::fail(why);
        }
        if (n == SheetWalk::Next::OutOfOrder) changed_ = true;
        if (n != SheetWalk::Next::Rows) {
            s.ended = true;
            break;
        }
        for (const auto& r : s.walk->cells.settled()) {
            if (!s.walk->kept(r)) continue;
            s.width = std::max(s.width, r.width);
            if (s.kept++ == 0 && !s.named) {
                s.names = column_names(s.walk->cells.name_texts(r), true, width_);
                s.named = true;
                continue;
            }
            if (s.next_row++ < row) continue;
            if (!started) {
                for (const auto& name : s.names) t.add_column(name);
                started = true;
            }
            if (!s.walk->cells.fill_row(r, width_, t)) changed_ = true;
        }
    }
    return ReadResult{std::move(t), {}};
}

bool WorkbookPieces::finish_walk(std::size_t& rows, std::size_t& width, std::string& reason) {
    if (!state_) {
        ReadResult first = read_piece(0);
        if (!first.table) {
            reason = first.reason;
            return false;
        }
    }
    State& s = *state_;
    while (!s.ended) {
        const SheetWalk::Next n = s.walk->next();
        if (n == SheetWalk::Next::Failed) {
            reason = s.walk->error();
            state_.reset();
            return false;
        }
        if (n == SheetWalk::Next::OutOfOrder) changed_ = true;
        if (n != SheetWalk::Next::Rows) break;
        for (const auto& r : s.walk->cells.settled()) {
            if (!s.walk->kept(r)) continue;
            s.width = std::max(s.width, r.width);
            if (s.kept++ == 0 && header_ == HeaderMode::Infer) continue;
            ++s.next_row;
        }
    }
    rows = s.next_row;
    width = s.width;
    state_.reset();
    return true;
}

}  // namespace vantorel
