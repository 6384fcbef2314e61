#include "app/file_list.h"

#include <QListWidget>

#include <algorithm>

#include "app/shell.h"
#include "kit/core/list_text.h"
#include "kit/core/quorvel.h"
#include "kit/core/utf8.h"

namespace vantorel {
namespace {

void set_rows(QListWidget* box, const std::vector<std::string>& rows) {
    box->clear();
    for (const std::string& r : rows) box->addItem(QString::fromStdString(r));
}

void append_rows(QListWidget* box, const std::vector<std::string>& rows) {
    for (const std::string& r : rows) box->addItem(QString::fromStdString(r));
}

// The text up to its first white-space character (all of it when it has none).
std::string_view first_part(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const kestrix::Utf8Step step = kestrix::utf8_next(text, pos);
        if (step.ok && kestrix::is_white_space(step.cp)) return text.substr(0, pos);
        pos += step.len;
    }
    return text;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string make_row(std::size_t position, const std::string& path) {
    return "  " + std::to_string(position) + "     " + path;
}

std::vector<std::string> strip_index(const std::vector<std::string>& rows) {
    std::vector<std::string> paths;
    paths.reserve(rows.size());
    for (const std::string& row : rows) {
        const std::string_view text = kestrix::trim_white_left(row);
        const std::string_view first = first_part(text);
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
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < s.dicts.path.size(); ++i) rows.push_back(make_row(i + 1, s.dicts.path[i]));
    set_rows(s.w.Listbox1, rows);
}

void warn_dup(Shell& s) {
    const std::vector<std::string> unique = kestrix::quorvel::dup_list(s.dicts.path);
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
    set_rows(s.w.Listbox1, chosen);
    s.dicts.path = chosen;
    warn_str(s);
    insert_files(s);
}

void add(Shell& s) {
    append_rows(s.w.Listbox1, s.desktop.choose_files());
    s.dicts.path = strip_index(listbox_rows(s));
    warn_dup(s);
    warn_str(s);
    insert_files(s);
}

void delete_(Shell& s) {
    const QList<QListWidgetItem*> selected = s.w.Listbox1->selectedItems();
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
    set_rows(s.w.Listbox5, {folder});
    s.dicts.exportpath = folder;
    warn_str(s);
}

}  // namespace vantorel
