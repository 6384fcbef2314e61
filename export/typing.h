// Column selection and text typing of the export run.
//
// The table to write is a TypedTable: a view of the summary (merge/stack.h) that lists the
// output columns in order, each a summary column with the form its cells are written in
// (table/write/write.h). No cell is copied; the summary must outlive the view and the plan made
// from it.
//
// Columns are named as in the summary. A name that several summary columns share (equal names
// inside one source table, see merge/stack.h) stands for all of them: selecting or typing the
// name selects or types each of them, in column order, at the name's place. So no column is
// lost when lists of names are made free of repeats. With all columns selected, the output
// is every summary column in the summary's order.
//
// Typical use by the export driver:
//
//     ColumnSettings s;                       // from dicts and the add-table-name box
//     s.choice_import = d.choice_import;      // 0 all columns, 1 the custom list
//     s.textimport = <confirmed list, or empty when dicts holds the notice text>;
//     s.choice_type = d.choice_type;          // 0 the custom list, other: all exported columns
//     s.texttype = str_trip_list(d.texttype); // parsed by the caller
//     s.add_tablename = ticked;
//     auto typed = select_and_type(summary, s);
//     if (auto* stop = std::get_if<ColumnStop>(&typed)) { show stop->message(list_text); stop; }
//     WritePlan plan = std::get<TypedTable>(typed).plan();
//     WriteResult r = write_table(plan, OutFormat::Xlsx, path);
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "merge/stack.h"
#include "table/kinds.h"
#include "table/write/write.h"

namespace vantorel {

inline constexpr const char* kTableNameColumn = "表名";

struct TypedColumn {
    std::size_t column = 0;                 // summary column
    CellForm form = CellForm::Natural;      // AsText after data_valuestr
    NaturalKind kind = NaturalKind::Text;   // decided by data_valuetype (Text until then)
};

struct TypedTable {
    const Summary* summary = nullptr;
    std::vector<TypedColumn> columns;

    std::size_t rows() const { return summary ? summary->rows() : 0; }
    std::vector<std::string> names() const;
    // The plan the writers take: one part per summary part, cells read in place.
    WritePlan plan() const;
};

// Every column of the summary, in order, untyped.
TypedTable whole_table(const Summary& summary);

// The summary cut to `selection`, in its order (a name shared by several columns gives them
// all). Names the summary lacks are skipped; select_and_type reports them before cutting.
TypedTable cut_columns(const Summary& summary, const std::vector<std::string>& selection);

// The columns named in `cols` turned to text: every cell is written as its text form.
// Columns, their order and the rows stay as they were.
TypedTable data_valuestr(TypedTable table, const std::vector<std::string>& cols);

// The columns named in `cols` with their natural kinds (table/kinds.h), decided per column over
// the delimited cells of every part. Columns, their order and the rows stay as they were.
TypedTable data_valuetype(TypedTable table, const std::vector<std::string>& cols);

// The same on every column of the summary, in the summary's order.
inline TypedTable data_valuestr(const Summary& summary, const std::vector<std::string>& cols) {
    return data_valuestr(whole_table(summary), cols);
}
inline TypedTable data_valuetype(const Summary& summary, const std::vector<std::string>& cols) {
    return data_valuetype(whole_table(summary), cols);
}

// The natural kind of one summary column.
NaturalKind natural_kind(const Summary& summary, std::size_t column);
// The natural kinds of several summary columns, each part read once for all of them.
std::vector<NaturalKind> natural_kinds(const Summary& summary, const std::vector<std::size_t>& columns);

// The column settings of one run, read from dicts and the main window by the caller.
struct ColumnSettings {
    int choice_import = 0;                 // 0: all columns; 1: the custom list
    std::vector<std::string> textimport;   // the confirmed custom list; empty when none was confirmed
    int choice_type = 0;                   // 0: the custom text list; any other value: all exported columns
    std::vector<std::string> texttype;     // the text list, parsed from the dialog's raw text
    bool add_tablename = false;
    // Decide the natural kinds of the columns (what xlsx writes). Delimited output holds the
    // text forms whatever the kinds, so a csv/txt run can skip the scan of every text.
    bool decide_kinds = true;
};

// A stop of the run after a column check; the caller shows message() in an error box.
struct ColumnStop {
    enum class Kind { ExportMissing, ExportEmpty, TypeMissing };
    Kind kind = Kind::ExportEmpty;
    std::vector<std::string> names;  // the names not found, in list order, repeats kept

    // The error box text; `list_text` renders `names` as a list inside a message.
    std::string message(const std::function<std::string(const std::vector<std::string>&)>& list_text) const;
};

// Selects, orders and types the columns to write, or stops at the first failed check (the
// export columns are checked before the text columns).
std::variant<TypedTable, ColumnStop> select_and_type(const Summary& summary, const ColumnSettings& settings);

}  // namespace vantorel
