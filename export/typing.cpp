/*
 * Decides which merged columns are exported, in what order and in which cell form, and turns that
 * choice into a WritePlan. select_and_type is the main path: it checks the settings against the
 * summary, builds the column list, marks the text columns and, if asked, has the parts vote on the
 * kinds of the others. A wrong setting comes back as a ColumnStop that makes its own message.
 * Cells are not copied: a TypedTable holds column numbers and a pointer to the Summary, which must
 * outlive both it and its plan.
 */
#include "export/typing.h"

#include "kit/core/quorvel.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace vantorel {

namespace {

using NameSet = std::unordered_set<std::string_view>;
// Lists of names are views of the summary's names or of the settings' lists: a name can be as
// long as a file, so the lists never copy them.
using Views = std::vector<std::string_view>;

// The set holds views, so the strings behind the names must outlive it.
template <class List>
NameSet name_set(const List& names) {
    return NameSet(names.begin(), names.end());
}

Views views_of(const std::vector<std::string>& names) { return Views(names.begin(), names.end()); }

// Only the first "{}" is replaced, and the inserted value is not searched again, so a column name
// that itself contains "{}" stays as it is.
std::string fill(std::string_view pattern, const std::string& value) {
    std::string out(pattern);
    const auto at = out.find("{}");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

}  // namespace

std::vector<std::string> TypedTable::names() const {
    std::vector<std::string> out;
    out.reserve(columns.size());
    // c.column is a position in the summary, not in the output, so the names follow the selected
    // order.
    for (const auto& c : columns) out.push_back(summary->names()[c.column]);
    return out;
}

WritePlan TypedTable::plan() const {
    WritePlan plan;
    plan.columns.reserve(columns.size());
    for (const auto& c : columns) plan.columns.push_back(OutColumn{summary->names()[c.column], c.form, c.kind});
    plan.parts.reserve(summary->parts());
    for (std::size_t p = 0; p < summary->parts(); ++p) {
        OutPart part;
        part.table = &summary->part(p);
        // A released part also gets its reload from the summary, so the plan carries a way back to
        // its rows; for other parts the table pointer is enough.
        if (summary->released(p)) part.reload = summary->reload(p);
        part.cols.reserve(columns.size());
        // The number is negative when this part lacks the column, and the signed cast keeps it so.
        // Every part therefore has one entry per output column, in the same order as plan.columns.
        for (const auto& c : columns) part.cols.push_back(static_cast<std::int32_t>(summary->part_column(p, c.column)));
        plan.parts.push_back(std::move(part));
    }
    return plan;
}

TypedTable whole_table(const Summary& summary) {
    TypedTable t;
    t.summary = &summary;
    for (std::size_t c = 0; c < summary.cols(); ++c) t.columns.push_back(TypedColumn{c});
    return t;
}

namespace {

TypedTable cut_columns_of(const Summary& summary, const Views& selection) {
    TypedTable t;
    t.summary = &summary;
    // Columns follow the order of the selection, and a name brings in every column that bears it.
    // With summary columns a, b, a, the selection b, a takes column 1 and then 0 and 2; taken
    // keeps a repeated name from adding them twice.
    std::vector<bool> taken(summary.cols(), false);
    for (const auto& name : selection)
        for (std::size_t c : summary.find_all(name))
            if (!taken[c]) {
                taken[c] = true;
                t.columns.push_back(TypedColumn{c});
            }
    return t;
}

// Matching is by name, so all columns with an equal name get the same form. Columns not named keep
// the form they had.
TypedTable data_valuestr_of(TypedTable table, const Views& cols) {
    const NameSet wanted = name_set(cols);
    for (auto& c : table.columns)
        if (wanted.count(table.summary->names()[c.column])) c.form = CellForm::AsText;
    return table;
}

}  // namespace

TypedTable cut_columns(const Summary& summary, const std::vector<std::string>& selection) {
    return cut_columns_of(summary, views_of(selection));
}

TypedTable data_valuestr(TypedTable table, const std::vector<std::string>& cols) {
    return data_valuestr_of(std::move(table), views_of(cols));
}

NaturalKind natural_kind(const Summary& summary, std::size_t column) { return natural_kinds(summary, {column}).front(); }

std::vector<NaturalKind> natural_kinds(const Summary& summary, const std::vector<std::size_t>& columns) {
    // One vote per requested column gathers evidence across the parts, and the kinds come back in
    // the order of the request.
    std::vector<KindVote> votes(columns.size());
    std::vector<std::size_t> part_cols;
    std::vector<KindVote> part_votes;
    std::vector<std::size_t> which;  // index into `columns` of each of part_cols
    for (std::size_t p = 0; p < summary.parts(); ++p) {
        part_cols.clear();
        which.clear();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::ptrdiff_t pc = summary.part_column(p, columns[i]);
            // A part without the column has no say in its kind, and a settled vote needs no more
            // parts, which saves scanning them.
            if (pc < 0 || votes[i].settled()) continue;
            // Only a part that still holds its rows can be scanned; a released one must have left
            // a vote for the column, and a missing vote is an error rather than a guess.
            if (!summary.released(p)) {
                part_cols.push_back(static_cast<std::size_t>(pc));
                which.push_back(i);
            } else if (const KindVote* kept = summary.vote(p, static_cast<std::size_t>(pc))) {
                votes[i].add(*kept);
            } else {
                throw std::logic_error("内部错误：只记录了行数的源文件缺少各列的类型");
            }
        }
        if (part_cols.empty()) continue;
        part_votes.assign(part_cols.size(), KindVote{});
        vote_columns(summary.part(p), part_cols, part_votes);
        // The votes return to their columns through which. If columns 4, 7 and 9 are requested and
        // this part lacks 7, which is {0, 2}, so the second part vote goes to votes[2].
        for (std::size_t k = 0; k < which.size(); ++k) votes[which[k]].add(part_votes[k]);
    }
    std::vector<NaturalKind> kinds;
    kinds.reserve(votes.size());
    for (const KindVote& v : votes) kinds.push_back(v.result());
    return kinds;
}

namespace {
TypedTable data_valuetype_of(TypedTable table, const Views& cols) {
    const NameSet wanted = name_set(cols);
    // The pointers stay valid because table.columns is not resized here. typed and columns grow
    // together, so kinds[i] belongs to typed[i].
    std::vector<TypedColumn*> typed;
    std::vector<std::size_t> columns;
    for (auto& c : table.columns)
        if (wanted.count(table.summary->names()[c.column])) {
            c.form = CellForm::Natural;
            typed.push_back(&c);
            columns.push_back(c.column);
        }
    const std::vector<NaturalKind> kinds = natural_kinds(*table.summary, columns);
    for (std::size_t i = 0; i < typed.size(); ++i) typed[i]->kind = kinds[i];
    return table;
}
}  // namespace

TypedTable data_valuetype(TypedTable table, const std::vector<std::string>& cols) {
    return data_valuetype_of(std::move(table), views_of(cols));
}


// The list formatter is passed in by the caller; it is not called for ExportEmpty, which has no
// names to show.
std::string ColumnStop::message(const std::function<std::string(const std::vector<std::string>&)>& list_text) const {
    switch (kind) {
        case Kind::ExportMissing: return fill("【选择字段导出】数据源中不存在的字段：{}，\n请进行删除或修改！", list_text(names));
        case Kind::ExportEmpty: return "【选择字段导出】自定义字段选择不能为空！";
        case Kind::TypeMissing:
            return fill("【字段类型设置】数据源或选择导出字段中不存在的字段：{}，\n请进行删除或修改！", list_text(names));
    }
    return {};
}

std::variant<TypedTable, ColumnStop> select_and_type(const Summary& summary, const ColumnSettings& s) {
    using kestrix::quorvel::dup_views;
    // Export columns.
    Views selection;
    if (s.choice_import == 0) {
        selection = views_of(summary.names());
    } else if (s.textimport.empty()) {
        return ColumnStop{ColumnStop::Kind::ExportEmpty, {}};
    } else {
        // All missing names are gathered before stopping, so one message shows the whole list.
        std::vector<std::string> absent;
        for (const auto& name : s.textimport)
            if (summary.find(name) < 0) absent.push_back(name);
        if (!absent.empty()) return ColumnStop{ColumnStop::Kind::ExportMissing, std::move(absent)};
        selection = views_of(s.textimport);
    }
    // Added after the check above, so the table-name column is exported even when the chosen list
    // leaves it out, and is not reported as missing.
    if (s.add_tablename && std::find(selection.begin(), selection.end(), kTableNameColumn) == selection.end())
        selection.push_back(kTableNameColumn);
    selection = dup_views(selection);
    // All columns: the summary as it stands, equal names included, in its own order.
    TypedTable table = s.choice_import == 0 ? whole_table(summary) : cut_columns_of(summary, selection);

    // Text typing.
    Views text_cols;
    if (s.choice_type == 0) {
        if (!s.texttype.empty()) {
            // Type names are checked against the selection, not the summary: with a and b
            // exported, a text type for an existing column c is refused.
            const NameSet selected = name_set(selection);
            std::vector<std::string> absent;
            for (const auto& name : s.texttype)
                if (!selected.count(name)) absent.push_back(name);
            if (!absent.empty()) return ColumnStop{ColumnStop::Kind::TypeMissing, std::move(absent)};
            text_cols = views_of(s.texttype);
        }
    } else {
        // With any other choice_type, every selected column is written as text.
        text_cols = selection;
    }
    // Without kinds to decide, the columns not marked as text keep their default form and no part
    // is scanned.
    if (!s.decide_kinds) {
        if (!text_cols.empty()) table = data_valuestr_of(std::move(table), dup_views(text_cols));
        return table;
    }
    if (text_cols.empty()) return data_valuetype_of(std::move(table), selection);

    text_cols = dup_views(text_cols);
    table = data_valuestr_of(std::move(table), text_cols);
    const NameSet as_text = name_set(text_cols);
    // Text and natural columns are kept apart, because data_valuetype_of would set a text column
    // back to Natural. With a, b, c selected and b as text, only a and c are voted on.
    Views natural;
    for (const auto name : selection)
        if (!as_text.count(name)) natural.push_back(name);
    // When every column is text there is nothing to vote on.
    if (!natural.empty()) table = data_valuetype_of(std::move(table), natural);
    return table;
}

}  // namespace vantorel
