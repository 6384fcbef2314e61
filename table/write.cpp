/*
 * Writes the tables of a plan as one csv, txt or xlsx file. write_table opens a TempFile beside
 * the target, lets write_delimited or write_xlsx fill it, and renames it over the target after the
 * writer reports success; on an error or exception the destructor removes the temporary file. The
 * parts of a plan are stacked in order under one header row, and a part's cols entry maps an
 * output column to its own column, with a negative number where it has none. Delimited text is
 * formatted in blocks by worker tasks and written by the calling thread, while xlsx cells go one
 * by one to libxlsxwriter. Failures travel as a WriteResult, which marks a denied access
 * separately.
 */
#include "table/write.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <new>
#include <random>
#include <system_error>
#include <thread>

#include <xlsxwriter.h>

namespace vantorel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPermissionDenied = "Permission denied";

// u8string yields char8_t in C++20, so the bytes are copied into a plain string for messages and
// for the xlsx library.
std::string u8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

std::string thousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 1048576 that
        // is before index 1 (6 left) and index 4 (3 left), giving 1,048,576.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

bool denied(const std::error_code& ec) {
    // Compared as portable conditions, so codes from errno and from the system category can both
    // match.
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted) return true;
#ifdef _WIN32
    // A file held open by another program: sharing and lock violations.
    if (ec.category() == std::system_category() && (ec.value() == 32 || ec.value() == 33)) return true;
#endif
    return false;
}

WriteResult failure(std::string text, bool permission = false) {
    WriteResult r;
    r.error = std::move(text);
    r.permission_denied = permission;
    return r;
}

WriteResult os_failure(const std::string& what, const std::error_code& ec) {
    // The system's own wording can be translated by the process locale; a denied access
    // always carries the fixed English words that callers look for.
    if (denied(ec)) return failure(std::string(kPermissionDenied) + ": " + what, true);
    return failure(what + ": " + ec.message());
}

// The "x" makes creation fail when the name exists, so another file is not overwritten; the "b"
// keeps Windows from altering the line ends that the writers produce.
std::FILE* open_exclusive(const fs::path& p) {
#ifdef _WIN32
    return _wfopen(p.c_str(), L"wbx");
#else
    return std::fopen(p.c_str(), "wbx");
#endif
}

// True for an existing regular file without a write bit for anyone. A target that does not exist,
// or whose status cannot be read, counts as writable here, and a later step reports the trouble if
// there is one.
bool read_only(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    return (st.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
           fs::perms::none;
}

// A temporary file beside the target that replaces it on commit and is removed otherwise.
class TempFile {
public:
    explicit TempFile(fs::path target) : target_(std::move(target)) {}
    ~TempFile() {
        // The stream is closed before the removal because Windows does not remove a file that is
        // open in this way.
        close();
        if (!committed_ && !temp_.empty()) {
            std::error_code ec;
            fs::remove(temp_, ec);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    WriteResult open() {
        std::error_code ec;
        fs::path folder = target_.parent_path();
        if (folder.empty()) folder = ".";
        // A denied access is told apart from a folder that is not there, since is_directory
        // returns false for both.
        const bool is_folder = fs::is_directory(folder, ec);
        if (ec && denied(ec)) return os_failure("cannot reach the output folder " + u8(folder), ec);
        if (!is_folder) return failure("the output folder " + u8(folder) + " does not exist");
        if (fs::is_directory(target_, ec))
            return failure(u8(target_) + " is a folder, not a file");
        // Checked before any data is formatted, so a long export does not run just to fail at the
        // end. commit() checks again, as the file may have changed meanwhile.
        if (read_only(target_))
            return failure(std::string(kPermissionDenied) + ": " + u8(target_) + " is read-only", true);
        std::uint64_t salt = 0;
        try {
            std::random_device rd;
            salt = (std::uint64_t{rd()} << 32) ^ rd();
        } catch (...) {
            // Without a random device the object's address serves as the salt. The name need not
            // be unpredictable, since exclusive creation settles clashes.
            salt = reinterpret_cast<std::uintptr_t>(this);
        }
        for (int attempt = 0; attempt < 16; ++attempt) {
            char tag[24];
            // The tag is appended to the full target name, which keeps the file in the same folder
            // so that the rename stays on one volume. With a salt of 0xABCD, the first try for
            // out.csv is out.csv.~0000abcd.tmp; later tries shift the salt and add the attempt
            // number.
            std::snprintf(tag, sizeof tag, ".~%08x.tmp", static_cast<unsigned>((salt >> (attempt % 32)) + attempt));
            fs::path candidate = target_;
            candidate += tag;
            errno = 0;
            file_ = open_exclusive(candidate);
            if (file_) {
                // temp_ is set after the creation succeeded, so the destructor removes a file of
                // this object and not one that held the name before.
                temp_ = std::move(candidate);
                return {};
            }
            // A name already taken leads to the next attempt; any other error would come back for
            // each name and ends the search.
            if (errno != EEXIST) {
                return os_failure("cannot create a file in " + u8(folder), std::error_code(errno, std::generic_category()));
            }
        }
        return failure("cannot create a temporary file in " + u8(folder));
    }

    std::FILE* file() const { return file_; }
    const fs::path& path() const { return temp_; }

    // Closes the stream; false when buffered data could not be written.
    bool close() {
        if (!file_) return true;
        // fclose writes out what is still buffered, so a full disk may show up here first. The
        // pointer is cleared either way, because the stream is gone even when fclose fails.
        const bool ok = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok;
    }

    // Both writers close the stream before this is called. The read-only check is needed because
    // on POSIX systems a rename depends on the folder's permissions and would replace a read-only
    // file.
    WriteResult commit() {
        if (read_only(target_))
            return failure(std::string(kPermissionDenied) + ": " + u8(target_) + " is read-only", true);
        std::error_code ec;
        fs::rename(temp_, target_, ec);  // replaces an existing file in one step
        if (ec) return os_failure("cannot replace " + u8(target_), ec);
        committed_ = true;
        return {};
    }

private:
    fs::path target_;
    fs::path temp_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

// ---- delimited text -------------------------------------------------------------------

// A growing block of output text.
class TextBlock {
public:
    // Makes room for n more bytes. It may move the buffer, so a pointer from tail() holds just
    // until the next call that can grow the block.
    void ensure(std::size_t n) {
        if (cap_ - len_ < n) grow(n);
    }
    char* tail() { return buf_.get() + len_; }
    void commit(std::size_t n) { len_ += n; }
    void put(char c) {
        ensure(1);
        buf_[len_++] = c;
    }
    void put(const char* p, std::size_t n) {
        ensure(n);
        if (n) std::memcpy(buf_.get() + len_, p, n);
        len_ += n;
    }
    const char* data() const { return buf_.get(); }
    std::size_t size() const { return len_; }
    // Keeps the capacity, so a reused block can take new rows without allocating again.
    void clear() { len_ = 0; }

private:
    void grow(std::size_t n) {
        // The capacity at least doubles, which keeps the total copying proportional to the text,
        // and starts at 65536 bytes.
        const std::size_t cap = std::max({cap_ * 2, len_ + n, std::size_t{1} << 16});
        auto next = std::make_unique_for_overwrite<char[]>(cap);
        if (len_) std::memcpy(next.get(), buf_.get(), len_);
        buf_ = std::move(next);
        cap_ = cap;
    }
    std::unique_ptr<char[]> buf_;
    // A move takes the buffer but copies these two numbers, so a block that was moved from must be
    // dropped and not written to.
    std::size_t len_ = 0, cap_ = 0;
};

class FieldWriter {
public:
    FieldWriter(TextBlock& out, char sep) : out_(out), sep_(sep) {
        special_[static_cast<unsigned char>(sep)] = true;
        special_[static_cast<unsigned char>('"')] = true;
        special_[static_cast<unsigned char>('\r')] = true;
        special_[static_cast<unsigned char>('\n')] = true;
    }

    // The field is copied (and quoted when needed, doubling its quotes) straight into the block.
    void field(std::string_view s) {
        const char* p = s.data();
        const std::size_t n = s.size();
        // The worst case is a field made of quotes alone: each one doubled, plus the two around
        // the field. Reserving it up front lets the loops below write without checks.
        std::size_t room = 2 * n + 2;
        if (n > (std::size_t{1} << 16)) {  // a long text: room for exactly what it needs
            room = n + 2;
            // Counts one extra byte for each quote, so a text of many megabytes does not reserve
            // twice its size.
            for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '"', n - (q - p)))); ++q) ++room;
        }
        out_.ensure(room);
        char* o = out_.tail();
        // Copies while looking for a special character. If none turns up the field is already in
        // place and just gets committed; otherwise nothing is committed yet, and the quoted form
        // is written from the same start, over the partial copy.
        std::size_t i = 0;
        while (i < n && !special_[static_cast<unsigned char>(p[i])]) o[i] = p[i], ++i;
        if (i == n) {
            out_.commit(n);
            return;
        }
        char* w = o;
        *w++ = '"';
        for (std::size_t k = 0; k < n; ++k) {
            *w++ = p[k];
            if (p[k] == '"') *w++ = '"';
        }
        *w++ = '"';
        out_.commit(static_cast<std::size_t>(w - o));
    }
    void sep() { out_.put(sep_); }
    void end_line() { out_.put("\r\n", 2); }

private:
    TextBlock& out_;
    char sep_;
    // Indexed by the unsigned byte value, as a plain char may be negative for the bytes of UTF-8
    // text.
    bool special_[256] = {};
};

// A run of rows of one part.
struct RowSpan {
    const OutPart* part;
    std::size_t r0, r1;
};

// The rows of `spans` as delimited text.
TextBlock format_rows(const std::vector<RowSpan>& spans, std::size_t ncols, char sep, TextBlock block) {
    block.clear();
    FieldWriter w(block, sep);
    // text_form may build its text here, so a view it returns has to be used before the next cell;
    // field() copies it at once.
    char scratch[kTextFormMax];
    for (const RowSpan& span : spans) {
        const OutPart& part = *span.part;
        const Table& t = *part.table;
        for (std::size_t r = span.r0; r < span.r1; ++r) {
            for (std::size_t c = 0; c < ncols; ++c) {
                if (c) w.sep();
                const std::int32_t pc = part.cols[c];
                // The separator is already written, so a column that this part lacks becomes an
                // empty field and the line keeps its number of fields.
                if (pc < 0) continue;
                w.field(text_form(t.cell(r, static_cast<std::size_t>(pc)), scratch));
            }
            w.end_line();
        }
    }
    return block;
}

WriteResult write_delimited(const WritePlan& plan, char sep, bool bom, TempFile& tmp) {
    int err = 0;
    // Keeps the first error and skips the writes after it. An empty block is passed over, and EIO
    // stands in when the library left no errno.
    auto emit = [&](const TextBlock& b) {
        if (!err && b.size() && std::fwrite(b.data(), 1, b.size(), tmp.file()) != b.size()) err = errno ? errno : EIO;
    };
    const std::size_t ncols = plan.columns.size();
    {
        TextBlock head;
        FieldWriter w(head, sep);
        if (bom) head.put("\xEF\xBB\xBF", 3);
        for (std::size_t c = 0; c < ncols; ++c) {
            if (c) w.sep();
            w.field(plan.columns[c].name);
        }
        w.end_line();
        emit(head);
    }

    // Rows are formatted in blocks on worker threads, a few blocks ahead, and written in
    // order by this thread: the bytes are those of a row-by-row write.
    // A block holds about kBlockRows rows, from one part or from several small ones.
    constexpr std::size_t kBlockRows = 8192;
    // Starts with one empty list, and a row count that is a multiple of kBlockRows leaves an empty
    // one at the end; both give an empty block, which emit ignores.
    std::vector<std::vector<RowSpan>> spans(1);
    std::size_t in_block = 0;
    for (const OutPart& part : plan.parts) {
        for (std::size_t r = 0, n = part.table->rows(); r < n;) {
            // Takes what is left of the part or of the block, whichever is less. Three parts of
            // 5000 rows give a first block of 5000 + 3192 rows and a second of 1808 + 5000.
            const std::size_t take = std::min(n - r, kBlockRows - in_block);
            spans.back().push_back(RowSpan{&part, r, r + take});
            r += take;
            in_block += take;
            if (in_block == kBlockRows) {
                spans.emplace_back();
                in_block = 0;
            }
        }
    }
    // hardware_concurrency may return 0 when the number is unknown; the outer max still leaves one
    // block in work.
    const std::size_t ahead = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<TextBlock> spare;  // written blocks, reused so their memory is touched once
    // Declared after the span lists on purpose of order: it is destroyed first, and the futures of
    // std::async wait for their tasks, which still read those lists.
    std::deque<std::future<TextBlock>> pending;  // waited for on every way out
    std::size_t next = 0;
    for (std::size_t k = 0; k < spans.size() && !err; ++k) {
        while (next < spans.size() && pending.size() < ahead) {
            // The pointer stays valid because the list of spans is complete by now and does not
            // grow again.
            const std::vector<RowSpan>* block_spans = &spans[next++];
            TextBlock reuse;
            if (!spare.empty()) {
                reuse = std::move(spare.back());
                spare.pop_back();
            }
            pending.push_back(std::async(std::launch::async, [block_spans, ncols, sep, b = std::move(reuse)]() mutable {
                return format_rows(*block_spans, ncols, sep, std::move(b));
            }));
        }
        // Taking the oldest future keeps the file in row order, whichever task finishes first. An
        // exception from a worker is thrown again here and reaches the handlers of write_table.
        TextBlock block = pending.front().get();
        pending.pop_front();
        emit(block);
        spare.push_back(std::move(block));
    }
    pending.clear();
    if (err) return os_failure("cannot write " + u8(tmp.path()), std::error_code(err, std::generic_category()));
    errno = 0;
    if (!tmp.close())
        return os_failure("cannot write " + u8(tmp.path()), std::error_code(errno ? errno : EIO, std::generic_category()));
    return {};
}

// ---- workbook -------------------------------------------------------------------------

std::string too_long(std::size_t chars, std::size_t sheet_row, std::size_t col, const std::string& name) {
    return "a text of " + thousands(chars) + " characters in row " + thousands(sheet_row) + ", column " +
           column_letters(col) + " (\"" + name + "\") is longer than the 32,767 characters that one xlsx cell holds; "
           "export as csv or txt, which hold it whole";
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The text as a workbook stores it. Spreadsheet programs read "_xHHHH_" in a cell text as the
// escaped UTF-16 unit HHHH, so a text that holds such a sequence literally gets its underscore
// escaped ("_x005F_"); U+FFFE and U+FFFF are not allowed in XML and are stored escaped. (The
// library escapes the control characters itself.)
void workbook_text(std::string_view s, std::string& out) {
    // The common case has neither an underscore nor the byte 0xEF and is copied whole. The empty
    // text returns before memchr, as its data pointer may be null.
    out.clear();
    const std::size_t n = s.size();
    if (n == 0) return;
    if (!std::memchr(s.data(), '_', n) && !std::memchr(s.data(), '\xEF', n)) {
        out.assign(s);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '_' && i + 6 < n && (s[i + 1] == 'x' || s[i + 1] == 'X') && is_hex(s[i + 2]) && is_hex(s[i + 3]) &&
            is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == '_') {
            // Only the underscore is replaced and the scan goes on with the next character:
            // _x0041_ becomes _x005F_x0041_. The closing underscore is looked at again, so in
            // _x0041_x0042_ both sequences are escaped.
            out += "_x005F_";
        } else if (c == '\xEF' && i + 2 < n && s[i + 1] == '\xBF' && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF')) {
            out += s[i + 2] == '\xBE' ? "_xFFFE_" : "_xFFFF_";
            i += 2;
        } else {
            out += c;
        }
    }
}

class Workbook {
public:
    ~Workbook() {
        // An unfinished workbook is dropped without being written out.
        if (wb_) lxw_workbook_free(wb_);
    }
    lxw_workbook* wb_ = nullptr;
    lxw_error close() {
        lxw_workbook* wb = wb_;
        // workbook_close frees the workbook whether or not it succeeds, so the pointer is cleared
        // first to keep the destructor from freeing it twice.
        wb_ = nullptr;
        return workbook_close(wb);
    }
};

WriteResult write_xlsx(const WritePlan& plan, TempFile& tmp) {
    // TempFile still owns the name, so the finished file is renamed or removed in the same way as
    // a delimited one.
    tmp.close();  // the library writes the file by its name
    const std::string file = u8(tmp.path());
    lxw_workbook_options options{};
    // In this mode the library keeps just the current row in memory, so cells must be written row
    // by row from the top, as the loops below do.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = nullptr;
    options.use_zip64 = LXW_FALSE;
    Workbook book;
    book.wb_ = workbook_new_opt(file.c_str(), &options);
    if (!book.wb_) return failure("cannot start the xlsx workbook " + file);
    lxw_worksheet* ws = workbook_add_worksheet(book.wb_, nullptr);
    if (!ws) return failure("cannot start the worksheet (no room for temporary files?)");
    lxw_format* date_format = workbook_add_format(book.wb_);
    format_set_num_format(date_format, "yyyy-mm-dd hh:mm:ss");
    // Covers the whole sheet, so that texts which look like numbers do not get a warning mark in
    // the spreadsheet program.
    worksheet_ignore_errors(ws, LXW_IGNORE_NUMBER_STORED_AS_TEXT, "A1:XFD1048576");

    std::string text;  // NUL-terminated copy for the library; reused, so it grows only
    auto put_text = [&](lxw_row_t row, lxw_col_t col, std::string_view s, const std::string& name) -> std::string {
        // The byte count is a cheap first test, because UTF-8 never has fewer bytes than UTF-16
        // has units. 40,000 bytes of two-byte letters exceed the limit here but count as 20,000
        // units and pass.
        if (s.size() > kCellMaxChars) {
            const std::size_t n = utf16_length(s);
            if (n > kCellMaxChars) return too_long(n, row + 1, col, name);
        }
        workbook_text(s, text);
        const lxw_error e = worksheet_write_string(ws, row, col, text.c_str(), nullptr);
        if (e != LXW_NO_ERROR) return std::string("cannot write a text cell: ") + lxw_strerror(e);
        return {};
    };

    const std::size_t ncols = plan.columns.size();
    for (std::size_t c = 0; c < ncols; ++c) {
        std::string e = put_text(0, static_cast<lxw_col_t>(c), plan.columns[c].name, plan.columns[c].name);
        if (!e.empty()) return failure(e);
    }
    char scratch[kTextFormMax];
    // Row 0 holds the header. The number runs on across the parts, so the next part starts right
    // below the one before.
    lxw_row_t row = 1;
    for (const OutPart& part : plan.parts) {
        const Table& t = *part.table;
        const std::size_t rows = t.rows();
        for (std::size_t r = 0; r < rows; ++r, ++row) {
            for (std::size_t c = 0; c < ncols; ++c) {
                const std::int32_t pc = part.cols[c];
                if (pc < 0) continue;
                const CellView v = t.cell(r, static_cast<std::size_t>(pc));
                const OutColumn& oc = plan.columns[c];
                const auto col = static_cast<lxw_col_t>(c);
                lxw_error e = LXW_NO_ERROR;
                // The column is to be stored as text, whatever kind its cells have; an empty form
                // leaves the cell out.
                if (oc.form == CellForm::AsText) {
                    const std::string_view s = text_form(v, scratch);
                    if (s.empty()) continue;
                    std::string m = put_text(row, col, s, oc.name);
                    if (!m.empty()) return failure(m);
                    continue;
                }
                switch (v.kind) {
                    case CellKind::Missing: break;
                    case CellKind::Source: {
                        if (v.text.empty()) break;
                        double d;
                        bool b;
                        // The column's kind decides how its source text is stored. A text that
                        // does not parse as that kind falls through to a text cell, so nothing is
                        // lost.
                        if (oc.source_kind == NaturalKind::Number && parse_plain_number(v.text, d)) {
                            e = worksheet_write_number(ws, row, col, d, nullptr);
                        } else if (oc.source_kind == NaturalKind::Boolean && parse_boolean(v.text, b)) {
                            e = worksheet_write_boolean(ws, row, col, b, nullptr);
                        } else {
                            std::string m = put_text(row, col, v.text, oc.name);
                            if (!m.empty()) return failure(m);
                        }
                        break;
                    }
                    case CellKind::Text: {
                        if (v.text.empty()) break;
                        std::string m = put_text(row, col, v.text, oc.name);
                        if (!m.empty()) return failure(m);
                        break;
                    }
                    case CellKind::Number:
                        // A worksheet number cannot be NaN or infinite, so such a value leaves its
                        // cell empty, here and for date-times.
                        if (std::isfinite(v.number)) e = worksheet_write_number(ws, row, col, v.number, nullptr);
                        break;
                    case CellKind::DateTime:
                        // A date-time is stored as a plain number; the format is what makes it
                        // show as a date.
                        if (std::isfinite(v.number)) e = worksheet_write_number(ws, row, col, v.number, date_format);
                        break;
                    case CellKind::Boolean: e = worksheet_write_boolean(ws, row, col, v.boolean, nullptr); break;
                }
                if (e != LXW_NO_ERROR) return failure(std::string("cannot write a cell: ") + lxw_strerror(e));
            }
        }
    }
    const lxw_error e = book.close();
    if (e != LXW_NO_ERROR) {
        if (e == LXW_ERROR_CREATING_XLSX_FILE || e == LXW_ERROR_CREATING_TMPFILE)
            return os_failure(std::string(lxw_strerror(e)) + " (" + file + ")",
                              std::error_code(errno ? errno : EIO, std::generic_category()));
        return failure(std::string("cannot finish the xlsx file: ") + lxw_strerror(e));
    }
    return {};
}

// Runs before the temporary file is made, so the messages can say that nothing was written.
WriteResult check_sheet_size(const WritePlan& plan) {
    const std::size_t rows = plan.rows();
    if (rows > kSheetMaxDataRows)
        return failure("the table has " + thousands(rows) + " data rows; an xlsx worksheet holds at most " +
                       thousands(kSheetMaxDataRows) + " below its header row, so data rows from " +
                       thousands(kSheetMaxDataRows + 1) + " on do not fit; nothing was written: "
                       "export as csv or txt, which hold every row");
    if (plan.columns.size() > kSheetMaxCols)
        return failure("the table has " + thousands(plan.columns.size()) + " columns; an xlsx worksheet holds at most " +
                       thousands(kSheetMaxCols) + " (A to XFD), so columns from " + thousands(kSheetMaxCols + 1) +
                       " on do not fit; nothing was written: export as csv or txt, which hold every column");
    return {};
}

}  // namespace

std::size_t WritePlan::rows() const {
    std::size_t n = 0;
    for (const auto& p : parts) n += p.table->rows();
    return n;
}

// Builds a plan of one part in which each column maps to itself. The plan keeps a pointer to the
// table, which must outlive it.
WritePlan WritePlan::of(const Table& table) {
    WritePlan plan;
    OutPart part;
    part.table = &table;
    for (std::size_t c = 0; c < table.cols(); ++c) {
        KindVote vote;
        vote_column(table, c, vote);
        plan.columns.push_back(OutColumn{table.names()[c], CellForm::Natural, vote.result()});
        part.cols.push_back(static_cast<std::int32_t>(c));
    }
    plan.parts.push_back(std::move(part));
    return plan;
}

std::size_t utf16_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // Continuation bytes have the form 10xxxxxx and are not counted. A two-byte letter thus
        // counts 1, and a four-byte emoji counts 2 through the next line.
        if ((c & 0xC0) != 0x80) ++n;  // a lead byte starts a character
        if (c >= 0xF0) ++n;           // four-byte sequences need a surrogate pair
    }
    return n;
}

std::string column_letters(std::size_t col) {
    std::string s;
    // Letters count from 1 with no zero digit, hence the decrement in each round. For column 27:
    // 28 drops to 27, giving B and 27 / 26 = 1; 1 drops to 0, giving A, so the result is AB.
    ++col;
    while (col) {
        --col;
        s.insert(s.begin(), static_cast<char>('A' + col % 26));
        col /= 26;
    }
    return s;
}

std::optional<OutFormat> out_format(std::string_view text) {
    if (text == "csv") return OutFormat::Csv;
    if (text == "txt") return OutFormat::Txt;
    // A request for xls is served in the xlsx format. The comparison is exact, so upper-case names
    // are not matched.
    if (text == "xlsx" || text == "xls") return OutFormat::Xlsx;
    return std::nullopt;
}

WriteResult write_table(const WritePlan& plan, OutFormat format, const fs::path& target) {
    try {
        if (format == OutFormat::Xlsx) {
            WriteResult size = check_sheet_size(plan);
            if (!size.ok()) return size;
        }
        // Lives inside the try block, so its destructor removes an unfinished file before a
        // handler builds the message.
        TempFile tmp(target);
        WriteResult r = tmp.open();
        if (!r.ok()) return r;
        switch (format) {
            case OutFormat::Csv: r = write_delimited(plan, ',', true, tmp); break;
            case OutFormat::Txt: r = write_delimited(plan, '\t', false, tmp); break;
            case OutFormat::Xlsx: r = write_xlsx(plan, tmp); break;
        }
        if (!r.ok()) return r;
        return tmp.commit();
    } catch (const std::bad_alloc&) {
        return failure("not enough memory to write " + u8(target));
    } catch (const std::exception& e) {
        return failure(std::string("cannot write ") + u8(target) + ": " + e.what());
    }
}

}  // namespace vantorel
