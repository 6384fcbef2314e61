/*
 * Collects one sheet's cells in push order and turns them into a table. Values go through add() as
 * small records; copied text lies in one pool that the records point into by offset. Nothing is
 * interpreted until settle() sorts, joins formats given apart, drops replaced cells and turns
 * numbers into date-times, so date_formats and date_shift must be set before it runs. build()
 * settles a whole sheet at once; settle_rows(), fill_row() and drop_settled() do it a few rows at
 * a time. The free functions supply format classes and serial day counts.
 */
#include "table/workbook/workbook_cells.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "table/headers.h"
#include "table/heartbeat.h"
#include "table/kinds.h"

namespace vantorel {

namespace {

// Counts days from 1970-01-01. The year is taken to begin in March, so the leap day falls at its
// end and one formula fits the month lengths: March 1 gives doy 0, January 1 gives (153 * 10 + 2)
// / 5 = 306.
long long days_from_civil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is lowered by 399 first to round down;
    // yoe then stays within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

double serial_from_civil(int year, int month, int day, int hour, int minute, double second) {
    if (month < 1 || month > 12 || day < 1 || day > 31) return 0.0;
    // Counted from 1899-12-30, 1900-03-01 is day 61 and keeps that serial, while 1900-02-28 is day
    // 60 and becomes 59 below; no date gets serial 60.
    const long long days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                           days_from_civil(1899, 12, 30);
    // Before 1900-03-01 serials count from 1900-01-01 as day 1 (the fictitious 1900-02-29 of
    // spreadsheets comes after).
    const long long serial_days = days >= 1 && days < 61 ? days - 1 : days;
    // The time is a fraction of a day: 18:00 adds 0.75.
    return static_cast<double>(serial_days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

FormatClass builtin_format_class(std::size_t id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) || id == 57 || id == 58)
        return FormatClass::Date;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || id == 45 || id == 47 || id == 55 || id == 56)
        return FormatClass::Time;
    if (id == 22) return FormatClass::DateTime;
    if (id == 46) return FormatClass::Duration;  // [h]:mm:ss
    return FormatClass::Number;
}

// The result keeps the order of `format_ids`, because settle() indexes it with a cell's xf.
std::vector<FormatClass> date_formats_of(const std::vector<std::size_t>& format_ids,
                                         const std::map<std::size_t, std::string>& codes) {
    std::vector<FormatClass> out;
    out.reserve(format_ids.size());
    for (std::size_t id : format_ids) {
        const auto it = codes.find(id);
        out.push_back(it != codes.end() ? format_class_of_code(it->second) : builtin_format_class(id));
    }
    return out;
}

namespace {

// `word` must be in lower case, since 0x20 folds only the letters of `s`. A slash already has that
// bit set and matches itself.
bool starts_with_nocase(std::string_view s, std::string_view word) {
    if (s.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((s[i] | 0x20) != word[i]) return false;
    return true;
}

}  // namespace

// One pass sets three flags, and the class is picked from them at the end. In "yyyy-mm-dd hh:mm"
// the first mm waits until d makes it a month, the second follows h and is minutes, so the result
// is DateTime.
FormatClass format_class_of_code(std::string_view code) {
    bool date = false, time = false, elapsed = false;
    // A run of m's is read when the next date or time letter is known: minutes after an h or
    // before an s, else a month.
    bool after_h = false, pending_m = false;
    auto settle_m = [&](bool minutes) {
        if (!pending_m) return;
        (minutes ? time : date) = true;
        pending_m = false;
    };
    bool in_quotes = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        // Quoted text is literal: the d and y of a quoted "day" must not make a date.
        if (in_quotes) {
            if (c == '"') in_quotes = false;
            continue;
        }
        switch (c) {
            case '"': in_quotes = true; continue;
            case '\\':
            case '_':
            // The character after each of these is no format letter, so it is skipped: the d in \d
            // does not count as a day.
            case '*': ++i; continue;
            case ';': i = code.size(); continue;  // only the first section (positive numbers) decides
            case '[': {
                const std::size_t close = code.find(']', i);
                if (close == std::string_view::npos) return FormatClass::Number;
                const std::string_view inside = code.substr(i + 1, close - i - 1);
                // [h], [mm], [ss]: elapsed time; [Red], [$-804], [DBNum1]: no date part.
                if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) elapsed = true;
                i = close;
                continue;
            }
            default: break;
        }
        const std::string_view rest = code.substr(i);
        if (starts_with_nocase(rest, "general")) {
            i += 6;
            continue;
        }
        // Tested before the single letters, since the m's of AM/PM would otherwise be read as a
        // month. The loop adds one step of its own, so 4 passes all five characters and 2 the
        // three of A/P.
        if (starts_with_nocase(rest, "am/pm") || starts_with_nocase(rest, "a/p")) {
            time = true;
            i += rest[1] == '/' ? 2 : 4;
            continue;
        }
        const char l = static_cast<char>(c | 0x20);
        if (l == 'y' || l == 'd') {
            settle_m(false);
            date = true;
            after_h = false;
        } else if (l == 'h') {
            settle_m(false);
            time = true;
            after_h = true;
        } else if (l == 's') {
            // In "mm:ss" nothing but the s shows that the waiting m's are minutes.
            settle_m(true);
            time = true;
            after_h = false;
        } else if (l == 'm') {
            while (i + 1 < code.size() && (code[i + 1] | 0x20) == 'm') ++i;
            if (after_h) {
                time = true;
                // One h claims one run of m's: in "h:mm m/d" the second run waits, and the d makes
                // it a month.
                after_h = false;
            } else {
                settle_m(false);
                pending_m = true;
            }
        }
    }
    settle_m(false);
    // Must be tested first: in "[h]:mm" the bracket does not set after_h, so mm is settled as a
    // month and `date` is true as well.
    if (elapsed) return FormatClass::Duration;
    if (date && time) return FormatClass::DateTime;
    if (date) return FormatClass::Date;
    if (time) return FormatClass::Time;
    return FormatClass::Number;
}

// Capped because add() refuses cells past max_cells anyway, so a larger count would only waste
// memory.
void SheetCells::reserve(std::size_t cells) { cells_.reserve(std::min(cells, max_cells)); }

// Called by add() once a limit is hit. It tests the place again to tell which limit it was, and
// gives false so that add() can return its result directly.
bool SheetCells::refuse(std::size_t row, std::size_t col) {
    if (row >= ReadLimits::max_sheet_rows || col >= ReadLimits::max_sheet_cols)
        error_ = "单元格超出工作表的范围（第 " + std::to_string(row + 1) + " 行，第 " + std::to_string(col + 1) + " 列）";
    else
        error_ = "工作表的单元格超过 " + std::to_string(max_cells) + " 个，无法读取";
    return false;
}

bool SheetCells::too_long(std::string_view s) {
    // Keeps offsets and lengths within 32 bits. pool_before_ counts bytes already dropped, so
    // reading a sheet in pieces does not raise the limit.
    if (s.size() <= Table::max_text_bytes && pool_before_ + pool_.size() + s.size() < 0xFFFFFFFFull) return false;
    error_ = "工作表的文字太多，无法读取";
    return true;
}

bool SheetCells::text(std::size_t row, std::size_t col, std::string_view s) {
    // An empty text counts as no value, so it neither keeps a row alive nor widens the table.
    if (s.empty()) return add(row, col, K::Missing, 0, 0);
    if (too_long(s)) return false;
    // The offset is taken before the append and kept in the record's double, which is exact for
    // numbers this small.
    const double off = static_cast<double>(pool_.size());
    pool_.append(s);
    return add(row, col, K::Text, off, static_cast<std::uint32_t>(s.size()));
}
bool SheetCells::text_ref(std::size_t row, std::size_t col, std::string_view s) {
    if (s.empty()) return add(row, col, K::Missing, 0, 0);
    if (too_long(s)) return false;
    // add() fills the union as a number; `ref` replaces it afterwards, and from then on the kind
    // tells text_of() which member to read.
    if (!add(row, col, K::TextRef, 0, static_cast<std::uint32_t>(s.size()))) return false;
    cells_.back().ref = s.data();
    return true;
}
bool SheetCells::datetime(std::size_t row, std::size_t col, double serial, DateClass cls, std::uint32_t xf) {
    if (!add(row, col, K::DateTime, serial, 0, xf)) return false;
    cells_.back().cls = static_cast<std::uint8_t>(cls);
    return true;
}
bool SheetCells::boolean(std::size_t row, std::size_t col, bool v) { return add(row, col, K::Boolean, v ? 1 : 0, 0); }

void SheetCells::format(std::size_t row, std::size_t col, std::uint32_t xf) {
    if (row >= ReadLimits::max_sheet_rows || col >= ReadLimits::max_sheet_cols) return;
    // The usual case of a format that follows its value. One that comes first, or late, is kept
    // apart until settle() finds its cell.
    if (!cells_.empty() && cells_.back().row == row && cells_.back().col == col) {
        cells_.back().xf = xf;
        return;
    }
    if (formats_.size() >= max_cells) return;
    formats_.push_back(Raw{static_cast<std::uint32_t>(row), static_cast<std::uint16_t>(col), K::FormatOnly, 0, xf, 0, {0}});
}

// The order of the steps matters. Sorting brings cells of one place together, formats are joined
// while each duplicate is still there, then duplicates fall away, and only the survivors are made
// date-times.
template <class It>
It SheetCells::settle(It first, It last, std::size_t rows_below) {
    auto before = [](const Raw& a, const Raw& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
    // Readers give cells in order almost always; sort only when they did not.
    if (!std::is_sorted(first, last, before)) std::stable_sort(first, last, before);
    if (!formats_.empty()) {
        // Formats for rows not yet settled stay behind in formats_ for a later call.
        const auto given = std::stable_partition(formats_.begin(), formats_.end(),
                                                 [&](const Raw& f) { return f.row < rows_below; });
        std::stable_sort(formats_.begin(), given, before);
        auto f = formats_.begin();
        // Both lists are sorted by place, so one walk joins them. `f` stays put on a match, so
        // further cells at the same place get the format too, and a format given with the value
        // wins.
        for (It c = first; c != last; ++c) {
            while (f != given && before(*f, *c)) ++f;
            if (f != given && f->row == c->row && f->col == c->col && c->xf == no_format) c->xf = f->xf;
        }
        formats_.erase(formats_.begin(), given);
        if (formats_.empty()) formats_.shrink_to_fit();
    }
    // A later cell at the same place replaces an earlier one.
    It out = first;
    // Compacts in place. The stable sort kept push order within a place, so if 5 and then 7 were
    // pushed to one cell, 7 overwrites 5.
    for (It i = first; i != last; ++i) {
        if (out != first && (out - 1)->row == i->row && (out - 1)->col == i->col)
            *(out - 1) = *i;
        else
            *out++ = *i;
    }
    // A number with a date format is a date-time counted in the workbook's date system; a
    // date-time the reader gave as such (an ISO date) is already in the 1900 system.
    // An elapsed time is a count of days, the same in either date system.
    for (It c = first; c != out; ++c) {
        if ((c->kind != K::Number && c->kind != K::DateTime) || c->xf == no_format || c->xf >= date_formats.size())
            continue;
        const FormatClass f = date_formats[c->xf];
        if (f == FormatClass::Number) continue;
        c->cls = static_cast<std::uint8_t>(date_class_of(f));
        // The kind must still be the old one here, since it tells a raw number from an ISO date.
        // In a 1904 workbook serial 0 becomes 1462, which is 1904-01-01.
        if (c->kind == K::Number && f != FormatClass::Duration) c->num += date_shift;
        c->kind = K::DateTime;
    }
    return out;
}

// Header names from cells other than texts are their text forms.
std::string SheetCells::text_of_cell(const Raw& c) const {
    char scratch[kTextFormMax];
    switch (c.kind) {
        case K::Text:
        case K::TextRef: return std::string(text_of(c));
        case K::Number: return std::string(scratch, number_text(c.num, scratch));
        case K::DateTime: return std::string(scratch, datetime_text(c.num, scratch, static_cast<DateClass>(c.cls)));
        case K::Boolean: return c.num != 0 ? "True" : "False";
        default: return {};
    }
}

void SheetCells::push_cell(const Raw& c, Table& t) const {
    switch (c.kind) {
        case K::Text:
        case K::TextRef: t.push_text(c.col, text_of(c)); break;
        case K::Number: t.push_number(c.col, c.num); break;
        case K::DateTime: t.push_datetime(c.col, c.num, static_cast<DateClass>(c.cls)); break;
        case K::Boolean: t.push_boolean(c.col, c.num != 0); break;
        default: break;
    }
}

ReadResult SheetCells::build(std::size_t skiprows, HeaderMode header) {
    std::vector<Raw, PoolAllocator<Raw>> cells;
    // The records move to a local and are freed on return; pool_ stays, because text records still
    // point into it.
    cells.swap(cells_);
    cells.erase(settle(cells.begin(), cells.end(), static_cast<std::size_t>(-1)), cells.end());

    // Rows left: at or after `skiprows`, with at least one cell that is not empty.
    struct RowSpan { std::size_t begin, end; };
    std::vector<RowSpan> rows;
    for (std::size_t i = 0; i < cells.size();) {
        std::size_t j = i;
        bool any = false;
        while (j < cells.size() && cells[j].row == cells[i].row) {
            any = any || cells[j].kind != K::Missing;
            ++j;
        }
        // `skiprows` counts sheet rows, empty ones included: 2 passes over rows 0 and 1 whatever
        // they hold.
        if (any && cells[i].row >= skiprows) rows.push_back({i, j});
        i = j;
    }
    // Width: up to the last column with a value in a kept row.
    std::size_t width = 0;
    for (auto r : rows)
        for (std::size_t i = r.begin; i < r.end; ++i)
            if (cells[i].kind != K::Missing) width = std::max<std::size_t>(width, std::size_t{cells[i].col} + 1);

    if (rows.empty())
        return ReadResult::fail(skiprows ? "第一个工作表在跳过的 " + std::to_string(skiprows) + " 行之后没有含数据的行"
                                         : "第一个工作表为空");
    // One far-off cell can make a huge table out of little data. 200,000 cells allow 3,200,000
    // places, or the floor if that is higher, so 200,000 rows of 100 columns would go beyond
    // 3,200,000.
    const std::size_t budget = std::max<std::size_t>(ReadLimits::min_cell_budget, cells.size() * 16);
    if (rows.size() * width > budget)
        return ReadResult::fail("工作表太稀疏，无法读取：" + std::to_string(rows.size()) + " 行，" +
                                std::to_string(width) + " 列");

    Table t;
    std::size_t first_data = 0;
    if (header == HeaderMode::Infer) {
        std::vector<std::string> names(width);
        // A cell at or beyond `width` can only be a missing one, as the width covers each value in
        // the kept rows.
        for (std::size_t i = rows[0].begin; i < rows[0].end; ++i)
            if (cells[i].col < width) names[cells[i].col] = text_of_cell(cells[i]);
        for (auto& n : header_names(std::move(names))) t.add_column(std::move(n));
        first_data = 1;
    } else {
        for (std::size_t c = 0; c < width; ++c) t.add_column(std::to_string(c));
    }
    t.reserve_rows(rows.size() - first_data);
    // The table's texts and numbers in one allocation each, not grown and copied as they come.
    std::size_t text_bytes = 0, numbers = 0;
    for (std::size_t r = first_data; r < rows.size(); ++r)
        for (std::size_t i = rows[r].begin; i < rows[r].end; ++i) {
            if (cells[i].kind == K::Text || cells[i].kind == K::TextRef) text_bytes += cells[i].len;
            numbers += cells[i].kind == K::Number || cells[i].kind == K::DateTime;
        }
    if (text_bytes < 0xFFFFFFFFu) t.buffer().reserve(t.buffer().size() + text_bytes);  // more fails as it comes
    t.reserve_numbers(numbers);
    for (std::size_t r = first_data; r < rows.size(); ++r) {
        heartbeat();
        // Needs no width check, because missing cells push nothing.
        for (std::size_t i = rows[r].begin; i < rows[r].end; ++i) push_cell(cells[i], t);
        t.finish_row();
    }
    return ReadResult{std::move(t), {}};
}

bool SheetCells::settle_rows(bool all) {
    // Settled rows go first, so that cells_ holds just the cells not settled yet.
    if (settled_cells_) drop_settled();
    for (const Raw& c : cells_) {
        // Rows may not go back, but columns within a row may come in any order, as settle() sorts
        // them. last_row_ carries the check over to the next call.
        if (c.row < last_row_) return false;
        last_row_ = c.row;
    }
    // A format for a row already settled comes too late to be applied.
    for (const Raw& f : formats_)
        if (f.row < open_row_) return false;
    // The last row may go on in cells not pushed yet.
    std::size_t split = cells_.size();
    std::size_t below = static_cast<std::size_t>(-1);
    if (!all && split) {
        // Rows are known to ascend here, so the open row is the tail of cells_, and `split` moves
        // back to its first cell.
        below = cells_.back().row;
        while (split && cells_[split - 1].row == below) --split;
    }
    const auto end = settle(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(split), below);
    const auto kept = static_cast<std::size_t>(end - cells_.begin());
    // Replaced cells still count against max_cells. Of 10 cells with 3 in the open row and 1
    // replaced, 1 is added here and 6 in drop_settled(), which with the 3 left makes 10 again.
    pushed_before_ += split - kept;
    cells_.erase(end, cells_.begin() + static_cast<std::ptrdiff_t>(split));
    settled_cells_ = kept;
    open_row_ = below;
    settled_.clear();
    for (std::size_t i = 0; i < kept;) {
        SettledRow r{cells_[i].row, i, i, 0};
        while (r.end < kept && cells_[r.end].row == r.row) {
            // Columns ascend, so the last value seen sets the width.
            if (cells_[r.end].kind != K::Missing) r.width = std::size_t{cells_[r.end].col} + 1;
            ++r.end;
        }
        settled_.push_back(r);
        i = r.end;
    }
    return true;
}

std::vector<std::pair<std::size_t, std::string>> SheetCells::name_texts(const SettledRow& row) const {
    std::vector<std::pair<std::size_t, std::string>> out;
    for (std::size_t i = row.begin; i < row.end; ++i) out.emplace_back(cells_[i].col, text_of_cell(cells_[i]));
    return out;
}

// Values beyond `width` are left out but the row is still finished, so `t` stays in step whatever
// the result.
bool SheetCells::fill_row(const SettledRow& row, std::size_t width, Table& t) const {
    bool inside = true;
    for (std::size_t i = row.begin; i < row.end; ++i) {
        const Raw& c = cells_[i];
        if (c.col < width)
            push_cell(c, t);
        else if (c.kind != K::Missing)
            inside = false;
    }
    t.finish_row();
    return inside;
}

// Indexes in a SettledRow taken earlier no longer fit cells_ after this call.
void SheetCells::drop_settled() {
    pushed_before_ += settled_cells_;
    cells_.erase(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(settled_cells_));
    settled_cells_ = 0;
    settled_.clear();
    // The texts of the cells left move into a pool of their own.
    std::string pool;
    for (Raw& c : cells_)
        if (c.kind == K::Text) {
            const double at = static_cast<double>(pool.size());
            // text_of() reads the old offset from c.num, so the new one is stored only after the
            // copy.
            pool.append(text_of(c));
            c.num = at;
        }
    // Adds the bytes that went: with 1000 in the old pool and 40 in the new, 960 are added and the
    // total stays 1000.
    pool_before_ += pool_.size() - pool.size();
    pool_.swap(pool);
}

}  // namespace vantorel
