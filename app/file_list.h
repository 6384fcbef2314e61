// The source file list (Listbox1, dicts.path) and the output folder (Listbox5,
// dicts.exportpath). The rows of Listbox1 are the working copy: add and delete_ change the
// rows and read the paths back through strip_index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct Shell;

// A row of Listbox1: two blanks, the position from 1, five blanks, the path.
std::string make_row(std::size_t position, const std::string& path);

// The paths of `rows`, same length and order: each row loses its leading white space and,
// when the part before its first blank (any white space) is a whole decimal number, that
// number and the white space after it. Blanks inside a path survive.
std::vector<std::string> strip_index(const std::vector<std::string>& rows);

// but1 "选择文件": replaces the list with the files chosen in one dialog.
void select_files(Shell& s);
// but2 "继续添加": appends the files chosen in one dialog, then asks about repeats.
void add(Shell& s);
// but3 "删除": removes the selected row. (`delete` is a C++ keyword, hence the underscore.)
void delete_(Shell& s);
// but4 "清空": empties the list.
void clear(Shell& s);
// but5 "导出路径>": chooses the output folder.
void export_path(Shell& s);

// Files dropped onto Listbox1 (absolute paths, "/" between the parts), and folders among
// them, become the paths to add: a dropped file stands as it is, whatever its ending (the
// run's format check names it, as for a file chosen in the dialog); a dropped folder gives
// its supported files, subfolders included, in natural name order. `skipped` counts the
// unsupported files left out of dropped folders.
struct DroppedFiles {
    std::vector<std::string> files;
    std::size_t skipped = 0;
};
DroppedFiles gather_dropped(const std::vector<std::string>& paths);

// Natural name order: runs of digits compare by their value ("文件2" before "文件10"),
// letters without regard to case, everything else by code point.
bool natural_less(std::string_view a, std::string_view b);

// Files dropped onto Listbox1: added as "继续添加" adds the chosen files, with the same
// duplicate question; the status strip counts files left out of dropped folders.
void drop_files(Shell& s, const std::vector<std::string>& paths);

// Rebuilds every row of Listbox1 from dicts.path; no row is selected afterwards.
void insert_files(Shell& s);
// When dicts.path holds repeats, asks whether to keep them; "否" keeps each path once, at
// the place of its first occurrence.
void warn_dup(Shell& s);

// The rows of Listbox1 as texts.
std::vector<std::string> listbox_rows(const Shell& s);

}  // namespace vantorel
