// xlsx and Excel 2003 XML through liborcus: our own import interfaces collect the first
// worksheet's cells, the shared strings and the number formats; nothing else is kept.
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include <cmath>
#include <map>
#include <mutex>
#include <memory>

#include "table/workbook_cells.h"
#include "table/workbook_readers.h"
#include "table/xlsx_sheet.h"

namespace vantorel {

namespace {

namespace iface = orcus::spreadsheet::iface;
using orcus::spreadsheet::col_t;
using orcus::spreadsheet::row_t;

// Strings shared by every sheet. Each is copied into one pool; orcus's bytes need not live on.
class SharedStrings final : public iface::import_shared_strings {
public:
    // Both entry points add a new string without looking for an equal one. Cells refer to strings
    // by position, so merging duplicates would shift each later index.
    std::size_t append(std::string_view s) override { return push(s); }
    std::size_t add(std::string_view s) override { return push(s); }
    // Formatting inside a string is dropped; only its characters are kept.
    void set_segment_font(std::size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                                orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override {}
    // A string with mixed formatting comes in pieces, which are joined: "Total" and " 2" become
    // the one string "Total 2".
    void append_segment(std::string_view s) override { segments_.append(s); }
    // Stores an entry even when the pieces were empty, to keep the numbering in step with the
    // file.
    std::size_t commit_segments() override {
        std::size_t i = push(segments_);
        segments_.clear();
        return i;
    }

    // Gives false for an index past the end and leaves `out` alone. The view points into pool_, so
    // it holds only until the next string is added.
    bool get(std::size_t i, std::string_view& out) const {
        if (i >= spans_.size()) return false;
        out = std::string_view(pool_).substr(spans_[i].first, spans_[i].second);
        return true;
    }

private:
    std::size_t push(std::string_view s) {
        // The start is the pool's size before the append. Offsets are stored rather than views
        // because the pool may move as it grows.
        spans_.emplace_back(pool_.size(), s.size());
        pool_.append(s);
        return spans_.size() - 1;
    }
    std::string pool_;
    std::string segments_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

// Number formats and cell formats: only what tells a date-time from a number.
class Styles final : public iface::import_styles {
public:
    // Gives one flag per cell format in commit order, so a cell's format index finds its flag
    // directly. A code from the workbook comes before the built-in meaning of the same id.
    std::vector<bool> date_formats() const {
        std::vector<bool> out;
        out.reserve(xf_numfmt_.size());
        for (std::size_t id : xf_numfmt_) {
            auto it = codes_.find(id);
            out.push_back(it != codes_.end() ? is_date_format_code(it->second) : is_builtin_date_format(id));
        }
        return out;
    }

    // number formats
    void set_number_format_count(std::size_t) override {}
    // The flag is needed because 0 is a possible id and cannot stand for "none given".
    void set_number_format_identifier(std::size_t id) override { fmt_id_ = id; has_id_ = true; }
    void set_number_format_code(std::string_view s) override { fmt_code_ = s; }
    // Files the code under its id, or under the running count when no id was given. The value
    // returned is the format's position, not its id.
    std::size_t commit_number_format() override {
        std::size_t id = has_id_ ? fmt_id_ : next_fmt_;
        codes_[id] = fmt_code_;
        // Cleared so that a format without a code does not take over the one before it.
        fmt_code_.clear();
        has_id_ = false;
        return next_fmt_++;
    }
    // cell formats
    void set_cell_xf_count(std::size_t) override {}
    void set_cell_style_xf_count(std::size_t) override {}
    void set_dxf_count(std::size_t) override {}
    // Despite its name, `index` is used as a number format id: date_formats() looks it up in
    // codes_.
    void set_xf_number_format(std::size_t index) override { xf_fmt_ = index; }
    // The position returned is the index that cells later give as their format, so each cell
    // format must add exactly one entry.
    std::size_t commit_cell_xf() override {
        xf_numfmt_.push_back(xf_fmt_);
        // A cell format that names no number format then gets id 0 instead of the id of the one
        // before.
        xf_fmt_ = 0;
        return xf_numfmt_.size() - 1;
    }
    // Style and differential formats may set a number format through the same setter. Each resets
    // the pending id and has its own counter, so neither leaks into the cell formats nor shifts
    // their positions.
    std::size_t commit_cell_style_xf() override { xf_fmt_ = 0; return style_xfs_++; }
    std::size_t commit_dxf() override { xf_fmt_ = 0; return dxfs_++; }
    void set_xf_font(std::size_t) override {}
    void set_xf_fill(std::size_t) override {}
    void set_xf_border(std::size_t) override {}
    void set_xf_protection(std::size_t) override {}
    void set_xf_style_xf(std::size_t) override {}
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(orcus::spreadsheet::hor_alignment_t) override {}
    void set_xf_vertical_alignment(orcus::spreadsheet::ver_alignment_t) override {}

    // everything else is ignored
    void set_font_count(std::size_t) override {}
    void set_font_bold(bool) override {}
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(orcus::spreadsheet::underline_t) override {}
    void set_font_underline_width(orcus::spreadsheet::underline_width_t) override {}
    void set_font_underline_mode(orcus::spreadsheet::underline_mode_t) override {}
    void set_font_underline_type(orcus::spreadsheet::underline_type_t) override {}
    void set_font_underline_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                                  orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override {}
    void set_font_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                        orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override {}
    void set_strikethrough_style(orcus::spreadsheet::strikethrough_style_t) override {}
    void set_strikethrough_type(orcus::spreadsheet::strikethrough_type_t) override {}
    void set_strikethrough_width(orcus::spreadsheet::strikethrough_width_t) override {}
    void set_strikethrough_text(orcus::spreadsheet::strikethrough_text_t) override {}
    // Nothing about fonts is kept, but the commit still has to return an index, so a plain counter
    // provides one. Fills, borders, protections and cell styles work the same way.
    std::size_t commit_font() override { return fonts_++; }
    void set_fill_count(std::size_t) override {}
    void set_fill_pattern_type(orcus::spreadsheet::fill_pattern_t) override {}
    void set_fill_fg_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                           orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override {}
    void set_fill_bg_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                           orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override {}
    std::size_t commit_fill() override { return fills_++; }
    void set_border_count(std::size_t) override {}
    void set_border_style(orcus::spreadsheet::border_direction_t, orcus::spreadsheet::border_style_t) override {}
    void set_border_color(orcus::spreadsheet::border_direction_t, orcus::spreadsheet::color_elem_t,
                          orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                          orcus::spreadsheet::color_elem_t) override {}
    void set_border_width(orcus::spreadsheet::border_direction_t, double, orcus::length_unit_t) override {}
    std::size_t commit_border() override { return borders_++; }
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    std::size_t commit_cell_protection() override { return protections_++; }
    void set_cell_style_count(std::size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(std::size_t) override {}
    void set_cell_style_builtin(std::size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    std::size_t commit_cell_style() override { return cell_styles_++; }

private:
    std::map<std::size_t, std::string> codes_;  // number format id -> code
    std::vector<std::size_t> xf_numfmt_;        // cell format -> number format id
    // fmt_id_ and xf_fmt_ belong to the entry being read, next_fmt_ counts the number formats
    // committed so far.
    std::size_t fmt_id_ = 0, next_fmt_ = 0, xf_fmt_ = 0;
    bool has_id_ = false;
    std::string fmt_code_;
    std::size_t style_xfs_ = 0, dxfs_ = 0, fonts_ = 0, fills_ = 0, borders_ = 0, protections_ = 0, cell_styles_ = 0;
};

// Declared ahead because Formula refers to its Sheet while Sheet holds a Formula;
// Formula::commit() is therefore defined after both classes.
class Sheet;

// The cached result of a formula cell.
class Formula final : public iface::import_formula {
public:
    // Stores the reference and nothing more, as the sheet is still being constructed at this
    // point.
    explicit Formula(Sheet& s) : sheet_(s) {}
    void set_position(row_t row, col_t col) override { row_ = row; col_ = col; }
    // The formula's own text is ignored; only the result stored beside it is read.
    void set_formula(orcus::spreadsheet::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(std::size_t) override {}
    // The text is copied because it is not used until commit().
    void set_result_string(std::string_view value) override { kind_ = 1; text_ = value; }
    void set_result_value(double value) override { kind_ = 2; num_ = value; }
    // A boolean travels in num_ as 1 or 0, and formula_result() turns it back.
    void set_result_bool(bool value) override { kind_ = 3; num_ = value; }
    void set_result_empty() override { kind_ = 0; }
    void commit() override;

private:
    Sheet& sheet_;
    row_t row_ = 0;
    col_t col_ = 0;
    // Which result came last: 0 none, 1 text, 2 number, 3 boolean. formula_result() switches on
    // the same numbers.
    int kind_ = 0;
    double num_ = 0;
    std::string text_;
};

// The first worksheet's cells go into a SheetCells; every other sheet is read and forgotten.
class Sheet final : public iface::import_sheet {
public:
    // `cells` is null for a sheet whose content is not wanted; ok() then turns each setter into a
    // no-op.
    Sheet(SheetCells* cells, const SharedStrings& strings) : cells_(cells), strings_(strings), formula_(*this) {}

    iface::import_formula* get_formula() override { return cells_ ? &formula_ : nullptr; }
    // The string is kept as text; no attempt is made to read a number out of it.
    void set_auto(row_t row, col_t col, std::string_view s) override {
        if (ok(row, col)) check(cells_->text(row, col, s));
    }
    void set_string(row_t row, col_t col, orcus::spreadsheet::string_id_t sindex) override {
        if (!ok(row, col)) return;
        std::string_view s;
        // An index outside the string table makes the cell missing instead of failing the whole
        // workbook.
        check(strings_.get(sindex, s) ? cells_->text(row, col, s) : cells_->missing(row, col));
    }
    // NaN is no value a table cell should show, so it is stored as missing.
    void set_value(row_t row, col_t col, double value) override {
        if (ok(row, col)) check(std::isnan(value) ? cells_->missing(row, col) : cells_->number(row, col, value));
    }
    void set_bool(row_t row, col_t col, bool value) override {
        if (ok(row, col)) check(cells_->boolean(row, col, value));
    }
    void set_date_time(row_t row, col_t col, int year, int month, int day, int hour, int minute,
                       double second) override {
        // Pushed as a date-time and not as a number, so the 1904 shift is not added to it.
        if (ok(row, col)) check(cells_->datetime(row, col, serial_from_civil(year, month, day, hour, minute, second)));
    }
    // May come before or after the value, since SheetCells::format() handles both orders.
    void set_format(row_t row, col_t col, std::size_t xf_index) override {
        if (ok(row, col)) cells_->format(row, col, static_cast<std::uint32_t>(xf_index));
    }
    // Formats set on a whole range are not recorded; a number gets its date class from a format
    // set on its own cell.
    void set_format(row_t, col_t, row_t, col_t, std::size_t) override {}
    void fill_down_cells(row_t, col_t, row_t) override {}
    // Reports the same limits that SheetCells enforces.
    orcus::spreadsheet::range_size_t get_sheet_size() const override {
        return {static_cast<row_t>(ReadLimits::max_sheet_rows), static_cast<col_t>(ReadLimits::max_sheet_cols)};
    }

    // Public so that Formula::commit() can reach it. It applies the same rules as the direct
    // setters, so a computed NaN is missing too.
    void formula_result(row_t row, col_t col, int kind, double num, std::string_view text) {
        if (!ok(row, col)) return;
        switch (kind) {
            case 1: check(cells_->text(row, col, text)); break;
            case 2: check(std::isnan(num) ? cells_->missing(row, col) : cells_->number(row, col, num)); break;
            case 3: check(cells_->boolean(row, col, num != 0)); break;
            default: check(cells_->missing(row, col)); break;
        }
    }

private:
    // Guards the casts to unsigned as well: a negative row would turn into a huge one.
    bool ok(row_t row, col_t col) const { return cells_ && row >= 0 && col >= 0; }
    void check(bool good) {
        // Stop the parse at once: a workbook past the limits is not read any further.
        if (!good) throw std::runtime_error(cells_->error());
    }

    SheetCells* cells_;
    const SharedStrings& strings_;
    Formula formula_;
};

// Hands the finished result to the sheet and resets for the next cell, as one Formula object
// serves the whole sheet.
void Formula::commit() {
    // An error result ("#DIV/0!" and the like) arrives as a string: it stays missing.
    if (kind_ == 1 && !text_.empty() && text_[0] == '#' && text_.back() != ' ' &&
        (text_ == "#NULL!" || text_ == "#DIV/0!" || text_ == "#VALUE!" || text_ == "#REF!" || text_ == "#NAME?" ||
         text_ == "#NUM!" || text_ == "#N/A" || text_ == "#GETTING_DATA"))
        kind_ = 0;
    // An error text has become kind 0 by now, so formula_result() ignores text_ and stores a
    // missing cell.
    sheet_.formula_result(row_, col_, kind_, num_, text_);
    // Without this, a following formula that has no stored result would repeat this one's.
    kind_ = 0;
    text_.clear();
}

class Settings final : public iface::import_global_settings {
public:
    // Only the year is looked at: 1904 selects the later date system, and anything else counts as
    // the 1900 system.
    void set_origin_date(int year, int, int) override { date1904 = year == 1904; }
    // Kept just to be handed back by the getter below.
    void set_default_formula_grammar(orcus::spreadsheet::formula_grammar_t g) override { grammar_ = g; }
    orcus::spreadsheet::formula_grammar_t get_default_formula_grammar() const override { return grammar_; }
    void set_character_set(orcus::character_set_t) override {}
    bool date1904 = false;

private:
    orcus::spreadsheet::formula_grammar_t grammar_ = orcus::spreadsheet::formula_grammar_t::xlsx;
};

// A1-style references ("B7", "$B$7", "A1:C9") within one sheet: formulas are never
// evaluated, so the sheet part of a reference does not matter here.
class Resolver final : public iface::import_reference_resolver {
public:
    // Gives a zero-based place. "$B$7" reads as column 2 and row 7 and becomes column 1, row 6;
    // for "AA10" the letters give 1 * 26 + 1 = 27, so column 26.
    orcus::spreadsheet::src_address_t resolve_address(std::string_view a) override {
        orcus::spreadsheet::src_address_t out{0, 0, 0};
        // Searches from the end, because a quoted sheet name may itself contain an exclamation
        // mark.
        const auto bang = a.rfind('!');
        if (bang != std::string_view::npos) a.remove_prefix(bang + 1);
        std::size_t i = 0;
        long col = 0, row = 0;
        if (i < a.size() && a[i] == '$') ++i;
        // The cap keeps a long run of letters from overflowing. The loop stops soon after 16384,
        // and letters left over fail the check on `i` below. The row digits are bounded in the
        // same way.
        while (i < a.size() && ((a[i] >= 'A' && a[i] <= 'Z') || (a[i] >= 'a' && a[i] <= 'z')) && col <= 16384)
            col = col * 26 + ((a[i++] | 0x20) - 'a' + 1);
        if (i < a.size() && a[i] == '$') ++i;
        while (i < a.size() && a[i] >= '0' && a[i] <= '9' && row <= 1048576) row = row * 10 + (a[i++] - '0');
        // col is 0 when there were no letters ("7"), row is 0 for "B" or "B0", and `i` short of
        // the end means stray characters.
        if (col < 1 || row < 1 || i != a.size()) throw std::runtime_error("invalid cell reference");
        out.row = static_cast<row_t>(row - 1);
        out.column = static_cast<col_t>(col - 1);
        return out;
    }
    // A single reference becomes a range of one cell. "A1:C9" gives row 0, column 0 to row 8,
    // column 2, and a bad half throws from resolve_address().
    orcus::spreadsheet::src_range_t resolve_range(std::string_view r) override {
        const auto colon = r.find(':');
        if (colon == std::string_view::npos) {
            auto a = resolve_address(r);
            return {a, a};
        }
        return {resolve_address(r.substr(0, colon)), resolve_address(r.substr(colon + 1))};
    }
};

// Owns what orcus fills during a parse and hands out pointers to it, so it must outlive the
// filter. The collector belongs to the caller.
class Factory final : public iface::import_factory {
public:
    // `sheet_cells`: the first worksheet's cells come through orcus's sheet interface;
    // otherwise every sheet is parsed by orcus and forgotten, and the caller reads them.
    Factory(SheetCells& cells, bool sheet_cells) : cells_(cells), sheet_cells_(sheet_cells) {}
    iface::import_global_settings* get_global_settings() override { return &settings_; }
    iface::import_shared_strings* get_shared_strings() override { return &strings_; }
    iface::import_styles* get_styles() override { return &styles_; }
    iface::import_reference_resolver* get_reference_resolver(orcus::spreadsheet::formula_ref_context_t) override {
        return &resolver_;
    }
    iface::import_sheet* append_sheet(orcus::spreadsheet::sheet_t index, std::string_view name) override {
        // Bounds how many sheet objects a workbook can make this allocate.
        if (sheets_.size() > 4096) throw std::runtime_error("the workbook has too many worksheets");
        // Only the first sheet appended can get the collector, and only with index 0 and
        // sheet_cells_ set. Each sheet has its own allocation, so pointers already given out stay
        // valid when the vector grows.
        sheets_.push_back(std::make_unique<Sheet>(sheet_cells_ && sheets_.empty() && index == 0 ? &cells_ : nullptr, strings_));
        // Added together with the sheet, so that one position serves both vectors in the lookups
        // below.
        names_.emplace_back(name);
        return sheets_.back().get();
    }
    iface::import_sheet* get_sheet(std::string_view name) override {
        for (std::size_t i = 0; i < names_.size(); ++i)
            if (names_[i] == name) return sheets_[i].get();
        return nullptr;
    }
    iface::import_sheet* get_sheet(orcus::spreadsheet::sheet_t index) override {
        // An index outside the list gives null; the sign is tested before the cast to unsigned.
        return index >= 0 && static_cast<std::size_t>(index) < sheets_.size() ? sheets_[index].get() : nullptr;
    }
    // Left empty because the caller reads the cells after the parse and then calls finish()
    // itself.
    void finalize() override {}

    // Passes the number formats and the date system to the collector. It has to run after the
    // parse that fills them and before build(), which applies them.
    void finish() {
        cells_.date_formats = styles_.date_formats();
        cells_.date_shift = settings_.date1904 ? 1462.0 : 0.0;
    }
    bool any_sheet() const { return !sheets_.empty(); }
    const SharedStrings& strings() const { return strings_; }

private:
    SheetCells& cells_;
    bool sheet_cells_;
    Settings settings_;
    // Declared before sheets_, so the sheets that refer to these strings are destroyed first.
    SharedStrings strings_;
    Styles styles_;
    Resolver resolver_;
    std::vector<std::unique_ptr<Sheet>> sheets_;
    std::vector<std::string> names_;
};

}  // namespace

// An xlsx is read in two passes. orcus first fills the shared strings, the styles and the date
// system; the first worksheet's part is then scanned here for its cells. Excel 2003 XML takes a
// single scan and does not touch orcus.
ReadResult read_orcus(std::string_view bytes, bool xml2003, std::size_t skiprows, HeaderMode header) {
    SheetCells cells;
    if (xml2003) {
        std::string error;
        if (!scan_xml2003(bytes, cells, error)) return ReadResult::fail("the workbook cannot be read: " + error);
        return cells.build(skiprows, header);
    }
    // With `false` no sheet gets the collector, so the cells are not pushed twice.
    Factory factory(cells, /*sheet_cells=*/false);
    {
        // Source files are read ahead on worker threads. The library makes no promise that
        // two filters may run at once, so one xlsx package is parsed by it at a time; our
        // own scanning of the sheet below still runs side by side.
        static std::mutex orcus_guard;
        // Held only for the block, so it is released, also when the parse throws, before the sheet
        // is scanned.
        std::lock_guard<std::mutex> lock(orcus_guard);
        orcus::orcus_xlsx filter(&factory);
        filter.read_stream(bytes);
    }
    // The first worksheet's cells, from its own part.
    orcus::zip_archive_stream_blob stream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // The archive reads through `stream`, which was built over the caller's bytes; both must stay
    // until the last entry has been read.
    orcus::zip_archive zip(&stream);
    zip.load();
    std::vector<unsigned char> raw;
    // Reads one part of the package by name into `out`, reusing `raw` as its buffer, and gives
    // false when the part cannot be read.
    auto entry = [&](const std::string& name, std::string& out) {
        raw.clear();
        if (!zip.read_file_entry(name, raw)) return false;
        out.assign(raw.begin(), raw.end());
        return true;
    };
    // Passes the reader in, so the search for the first worksheet can open whatever parts it
    // needs. An empty name means none was found.
    const std::string part = first_sheet_part(entry);
    if (part.empty()) return ReadResult::fail("the workbook has no worksheet");
    // The part is scanned where orcus inflated it: no second copy of a large sheet.
    raw.clear();
    if (!zip.read_file_entry(part, raw)) return ReadResult::fail("the workbook's first worksheet (" + part + ") is missing");
    // A view into `raw`, which must not change until the scan is over.
    const std::string_view xml(reinterpret_cast<const char*>(raw.data()), raw.size());
    std::string error;
    const SharedStrings& strings = factory.strings();
    // Cells name their shared strings by index, so the parse above must be complete by now. The
    // lambda lends the table to the scanner without a copy.
    if (!scan_sheet_xml(xml, [&](std::size_t i, std::string_view& s) { return strings.get(i, s); }, cells, error))
        return ReadResult::fail("the first worksheet cannot be read: " + error);
    // Swapping with an empty vector gives the memory back before the table is built, where clear()
    // would keep it. `xml` must not be used after this.
    std::vector<unsigned char>().swap(raw);
    // The formats are needed no earlier than this, because numbers are pushed raw with their
    // format index and build() decides which are dates.
    factory.finish();
    return cells.build(skiprows, header);
}

}  // namespace vantorel
