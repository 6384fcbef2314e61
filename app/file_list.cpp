/*
 * Keeps the source file list and the output folder in step between the list widgets and s.dicts.
 * New files enter Listbox1 as bare paths, and insert_files finally rebuilds the rows with fresh
 * numbers from dicts.path. Adding and deleting first read the rows back through strip_index, so
 * the row format of make_row and the parsing there must change together. Dropped paths are
 * expanded by gather_dropped and then take the same route as files added through the dialog.
 */
#include "app/file_list.h"

#include <QListWidget>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/shell.h"
#include "kit/core/list_text.h"
#include "kit/core/quorvel.h"
#include "kit/core/utf8.h"
#include "merge/read.h"
#include "table/readers.h"

namespace vantorel {
namespace {

// A row shows as much of its text as fits, cut in the middle; its tooltip holds it whole.
void add_row(QListWidget* box, const std::string& row, const std::string& whole) {
    // Passing the box to the constructor appends the item and makes the box its owner.
    auto* item = new QListWidgetItem(QString::fromStdString(row), box);
    item->setToolTip(QString::fromStdString(whole));
}

void set_rows(QListWidget* box, const std::vector<std::string>& rows) {
    box->clear();
    for (const std::string& r : rows) add_row(box, r, r);
}

void append_rows(QListWidget* box, const std::vector<std::string>& rows) {
    for (const std::string& r : rows) add_row(box, r, r);
}

// Generic form puts "/" between the parts on every platform. The bytes are copied one by one
// because u8string yields char8_t text in C++20, which does not convert to std::string.
std::string generic_utf8(const std::filesystem::path& p) {
    const auto u8 = p.generic_u8string();
    return std::string(u8.begin(), u8.end());
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A path's name parts as text, compared part by part, each in natural order: a folder's files
// and subfolders sort among each other by name, as a file manager shows them.
std::vector<std::string> name_parts(const std::filesystem::path& p) {
    std::vector<std::string> parts;
    for (const auto& part : p) parts.push_back(generic_utf8(part));
    return parts;
}

bool natural_parts_less(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (natural_less(a[i], b[i])) return true;
        if (natural_less(b[i], a[i])) return false;
    }
    // All shared parts are equal here, so the path with fewer parts comes first.
    return a.size() < b.size();
}

// The supported files under `folder`, subfolders included; unreadable subfolders are passed
// over. Links to folders are not followed, so a link cannot lead the walk in a circle.
void gather_folder(const std::filesystem::path& folder, DroppedFiles& out) {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::vector<std::string>, fs::path>> found;  // name parts, path below the folder
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, which ends the loop: an entry whose type cannot be read is passed
        // over and the walk goes on.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const fs::path& p = it->path();
        if (is_supported_file(generic_utf8(p.filename()))) {
            fs::path rel = p.lexically_relative(folder);
            // The parts are built once per file, so the sort need not split paths at every
            // comparison. Moving rel is fine beside name_parts(rel), because the move itself
            // happens only inside emplace_back, after both arguments are evaluated.
            found.emplace_back(name_parts(rel), std::move(rel));
        }
        else ++out.skipped;
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return natural_parts_less(a.first, b.first); });
    for (const auto& [parts, rel] : found) out.files.push_back(generic_utf8((folder / rel).lexically_normal()));
}

// The text up to its first white-space character (all of it when it has none).
std::string_view first_part(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const kestrix::Utf8Step step = kestrix::utf8_next(text, pos);
        if (step.ok && kestrix::is_white_space(step.cp)) return text.substr(0, pos);
        // Malformed bytes count as ordinary text and are stepped over. The loop relies on step.len
        // being at least 1.
        pos += step.len;
    }
    return text;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Walks both texts with separate indices, because equal stretches may differ in length. "a2" comes
// before "a10": the letters match, then the runs "2" and "10" are compared as numbers. std::sort
// uses this order, so a changed rule must stay consistent and return false for equal texts.
bool natural_less(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (is_digit(a[i]) && is_digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && is_digit(a[ei])) ++ei;
            while (ej < b.size() && is_digit(b[ej])) ++ej;
            // The last digit is always kept, so "000" shrinks to "0" and not to an empty run.
            std::size_t zi = i, zj = j;  // leading zeros do not change the value
            while (zi + 1 < ei && a[zi] == '0') ++zi;
            while (zj + 1 < ej && b[zj] == '0') ++zj;
            const std::string_view na = a.substr(zi, ei - zi), nb = b.substr(zj, ej - zj);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare correctly as text. Nothing is converted to an integer, so very long runs
            // cannot overflow.
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            if (ei - i != ej - j) return ei - i < ej - j;  // "2" before "02"
            i = ei;
            j = ej;
            continue;
        }
        const char ca = lower(a[i]), cb = lower(b[j]);
        // Compared as unsigned bytes, since char may be signed; for UTF-8 this matches code point
        // order.
        if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
        ++i;
        ++j;
    }
    // One text has run out: it is a prefix of the other, apart from letter case, and comes first.
    if (i < a.size() || j < b.size()) return i == a.size() && j < b.size();
    return a < b;  // same but for letter case: a fixed order all the same
}

DroppedFiles gather_dropped(const std::vector<std::string>& paths) {
    DroppedFiles out;
    for (const std::string& p : paths) {
        std::error_code ec;
        const std::filesystem::path path = utf8_path(p);
        // With an error code is_directory returns false instead of throwing, so a path that cannot
        // be examined is kept as a file.
        if (std::filesystem::is_directory(path, ec)) gather_folder(path, out);
        else out.files.push_back(generic_utf8(path.lexically_normal()));
    }
    return out;
}

std::string make_row(std::size_t position, const std::string& path) {
    return "  " + std::to_string(position) + "     " + path;
}

std::vector<std::string> strip_index(const std::vector<std::string>& rows) {
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (const std::string& row : rows) {
        const std::string_view text = kestrix::trim_white_left(row);
        const std::string_view first = first_part(text);
        // "  3     /data/a b.csv" is trimmed, its first part "3" is all digits, and "/data/a
        // b.csv" remains. A freshly appended row "/data/a b.csv" has the first part "/data/a" and
        // is kept whole.
        if (all_digits(first)) {
            paths.emplace_back(kestrix::trim_white_left(text.substr(first.size())));
        } else {
            paths.emplace_back(text);
        }
    }
    return paths;
}

std::vector<std::string> listbox_rows(const Shell& s) {
    std::vector<std::string> rows;
    for (int i = 0; i < s.w.Listbox1->count(); ++i) rows.push_back(s.w.Listbox1->item(i)->text().toStdString());
    return rows;
}

void insert_files(Shell& s) {
    s.w.Listbox1->clear();
    // The tooltip gets the bare path, without the number that the row shows.
    for (std::size_t i = 0; i < s.dicts.path.size(); ++i)
        add_row(s.w.Listbox1, make_row(i + 1, s.dicts.path[i]), s.dicts.path[i]);
}

void warn_dup(Shell& s) {
    const std::vector<std::string> unique = kestrix::quorvel::dup_list(s.dicts.path);
    // For a, b, a the unique list has two entries against three, so the question is asked and
    // names only a.
    if (s.dicts.path.size() <= unique.size()) return;
    std::vector<std::string> repeated;
    for (const std::string& p : unique) {
        if (std::count(s.dicts.path.begin(), s.dicts.path.end(), p) > 1) repeated.push_back(p);
    }
    const bool keep = s.desktop.ask_yes_no(
        "以下文件已被重复添加！是否保留重复文件？（是-保留重复文件；否-去重文件）\n" + kestrix::list_text(repeated));
    if (!keep) s.dicts.path = unique;
}

void select_files(Shell& s) {
    const std::vector<std::string> chosen = s.desktop.choose_files();
    // The bare paths stand in the list while warn_str runs; insert_files then numbers them. An
    // empty choice empties the list, and repeats are not asked about here.
    set_rows(s.w.Listbox1, chosen);
    s.dicts.path = chosen;
    warn_str(s);
    insert_files(s);
}

namespace {

// What "继续添加" does with the files the dialog gave, and a drop with the dropped ones.
void add_paths(Shell& s, const std::vector<std::string>& chosen, std::size_t skipped) {
    append_rows(s.w.Listbox1, chosen);
    // Old rows carry numbers and the appended ones do not; strip_index handles both, giving the
    // old paths followed by the new.
    s.dicts.path = strip_index(listbox_rows(s));
    // Must follow the assignment of dicts.path, which it may shorten, and precede warn_str and
    // insert_files, so that both work on the final list.
    warn_dup(s);
    warn_str(s, skipped);
    insert_files(s);
}

}  // namespace

void add(Shell& s) { add_paths(s, s.desktop.choose_files(), 0); }

void drop_files(Shell& s, const std::vector<std::string>& paths) {
    const DroppedFiles dropped = gather_dropped(paths);
    add_paths(s, dropped.files, dropped.skipped);
}

void delete_(Shell& s) {
    const QList<QListWidgetItem*> selected = s.w.Listbox1->selectedItems();
    // takeItem hands the item over to the caller, hence the delete. With nothing selected the list
    // is still read back and rebuilt. Removing row 2 of 3 leaves the numbers 1 and 3, which
    // insert_files turns into 1 and 2.
    if (!selected.isEmpty()) delete s.w.Listbox1->takeItem(s.w.Listbox1->row(selected.front()));
    s.dicts.path = strip_index(listbox_rows(s));
    warn_str(s);
    insert_files(s);
}

void clear(Shell& s) {
    s.w.Listbox1->clear();
    s.dicts.path.clear();
    warn_str(s);
}

void export_path(Shell& s) {
    const std::string folder = s.desktop.choose_folder();
    // This row is the bare folder without a number, so it never passes through strip_index.
    set_rows(s.w.Listbox5, {folder});
    s.dicts.exportpath = folder;
    warn_str(s);
}

}  // namespace vantorel
