/*
 * Checks how a merged summary becomes a typed output table, and what that table looks like once
 * written. Small tables are appended to a Summary, select_and_type applies the column settings,
 * and the result is either a TypedTable or a ColumnStop holding the message for the user. The
 * later tests go one step further: they take the table's plan, write it as CSV or xlsx into a
 * fresh folder and compare what is read back. Expected workbook cells carry a kind letter, s for
 * text and n for number, so a value with the right digits but the wrong kind still fails.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "export/typing.h"
#include "table/write/write.h"
#include "../table/write_support.h"

using namespace vantorel;
using namespace wtest;

namespace {

using Names = std::vector<std::string>;

// Enough of the list text for the messages: ['a', 'b'].
std::string quoted_list(const Names& names) {
    // Names are quoted without escaping, which is enough for the plain names used here.
    std::string s = "[";
    for (std::size_t i = 0; i < names.size(); ++i) s += (i ? ", '" : "'") + names[i] + "'";
    return s + "]";
}

// Summary columns a, b, 表名, c (two files, the table-name column added by the merge).
Summary with_table_name() {
    Summary s;
    s.append(make_table({"a", "b", "表名"}, {{S("1"), S("2"), T("one.csv")}}));
    s.append(make_table({"b", "c", "表名"}, {{S("3"), S("x"), T("two.csv")}}));
    return s;
}

// This summary has no 表名 column, so a custom list naming it must stop the run, while the same name
// is accepted with the summary above.
Summary without_table_name() {
    Summary s;
    s.append(make_table({"a", "b"}, {{S("1"), S("2")}}));
    return s;
}

// One letter per output column in output order, so "TNNT" means the first and last columns are
// forced to text and the two between keep their natural form.
std::string forms(const TypedTable& t) {
    std::string out;
    for (const auto& c : t.columns) out += c.form == CellForm::AsText ? 'T' : 'N';
    return out;
}

}  // namespace

TEST(Typing, SelectionOrderAndStops) {
    const Summary named = with_table_name();
    const Summary plain = without_table_name();
    struct Case {
        const char* what;
        const Summary* summary;
        // Filled by position: export mode (0 all, 1 custom), custom export list, typing mode (0
        // listed columns, 1 all as text), list of text columns, and the table-name box. With a
        // custom list the ticked box adds 表名 at the end, unless the list already names it.
        ColumnSettings settings;
        Names names;                 // output columns, when the run goes on
        std::string forms;           // T text, N natural
        std::string stop;            // the error box text, when it stops
    };
    // The order of checks matters to the user: absent export names are reported before typed
    // names, and a typed name must be among the exported columns, not just in the data. Repeats
    // are dropped from the output columns but kept in the message about absent names.
    const Case cases[] = {
        {"all columns: 表名 stays where the merge put it", &named, {0, {}, 0, {}, true}, {"a", "b", "表名", "c"}, "NNNN", ""},
        {"custom b a, box ticked", &named, {1, {"b", "a"}, 0, {}, true}, {"b", "a", "表名"}, "NNN", ""},
        {"custom list names 表名 first", &named, {1, {"表名", "a"}, 0, {}, true}, {"表名", "a"}, "NN", ""},
        {"a column listed twice is written once", &named, {1, {"a", "b", "a"}, 0, {}, false}, {"a", "b"}, "NN", ""},
        {"absent names, repeats kept", &named, {1, {"x", "a", "x"}, 0, {}, false}, {}, "",
         "【选择字段导出】数据源中不存在的字段：['x', 'x']，\n请进行删除或修改！"},
        {"表名 listed, box not ticked, no such column", &plain, {1, {"表名"}, 0, {}, false}, {}, "",
         "【选择字段导出】数据源中不存在的字段：['表名']，\n请进行删除或修改！"},
        {"empty custom list (or none confirmed)", &named, {1, {}, 0, {}, false}, {}, "", "【选择字段导出】自定义字段选择不能为空！"},
        {"export check comes first", &named, {1, {"x"}, 0, {"y"}, false}, {}, "",
         "【选择字段导出】数据源中不存在的字段：['x']，\n请进行删除或修改！"},
        {"typed column left out of the export list", &named, {1, {"a"}, 0, {"b"}, false}, {}, "",
         "【字段类型设置】数据源或选择导出字段中不存在的字段：['b']，\n请进行删除或修改！"},
        {"empty typing list: all natural", &named, {1, {"c", "a"}, 0, {}, false}, {"c", "a"}, "NN", ""},
        {"typing mode all", &named, {0, {}, 1, {"ignored"}, false}, {"a", "b", "表名", "c"}, "TTTT", ""},
        {"typing list with a repeat", &named, {0, {}, 0, {"c", "a", "c"}, false}, {"a", "b", "表名", "c"}, "TNNT", ""},
    };
    for (const auto& c : cases) {
        auto result = select_and_type(*c.summary, c.settings);
        if (c.stop.empty()) {
            // std::get throws when the variant holds the other type, so the kind is asserted
            // first. A failed assertion ends the whole test, not just this case, and c.what names
            // the case that did it.
            ASSERT_TRUE(std::holds_alternative<TypedTable>(result)) << c.what;
            const auto& t = std::get<TypedTable>(result);
            EXPECT_EQ(t.names(), c.names) << c.what;
            EXPECT_EQ(forms(t), c.forms) << c.what;
        } else {
            ASSERT_TRUE(std::holds_alternative<ColumnStop>(result)) << c.what;
            // The stop takes the list formatter as an argument, so the expected texts depend on
            // quoted_list above for their brackets and quotes.
            EXPECT_EQ(std::get<ColumnStop>(result).message(quoted_list), c.stop) << c.what;
        }
    }
}

TEST(Typing, EqualNamesSelectAndTypeEveryColumnOfThatName) {
    // Both columns named a come from one table, so they stay two columns. Dropping repeats applies
    // to names in a settings list, not to columns: the list {"a"} selects both, and typing a gives
    // TNT.
    Summary s;
    s.append(make_table({"a", "b", "a"}, {{S("1"), S("2"), S("3")}}));
    auto all = select_and_type(s, {0, {}, 0, {"a"}, false});
    const auto& t = std::get<TypedTable>(all);
    EXPECT_EQ(t.names(), (Names{"a", "b", "a"}));
    EXPECT_EQ(forms(t), "TNT");
    auto custom = select_and_type(s, {1, {"a"}, 0, {}, false});
    EXPECT_EQ(std::get<TypedTable>(custom).names(), (Names{"a", "a"}));
}

// Two files; the second lacks "id" and brings columns the first lacks. Missing cells change
// nothing in how the other values come out.
TEST(Typing, NaturalKindsAcrossFilesWrittenInEveryFormat) {
    Summary s;
    // The empty amount in the second row must not turn the column into text; it becomes an empty
    // CSV field and leaves no cell at B3.
    s.append(make_table({"id", "amount"}, {{S("1"), S("222")}, {S("2"), S("")}}));
    s.append(make_table({"amount", "order", "code", "note", "客户"},
                        {{S("3.5"), S("202012150000000001"), S("00534"), S("NA"), S("张三")},
                         {S("-1e3"), S("7"), S("00012"), S("NULL"), M()}}));
    s.append(make_table({"note"}, {{S("N/A")}}));
    // The kind belongs to the whole column across all files. One value that must stay text, such
    // as 00534 with its leading zeros, makes every value of its column text, which is why the 7
    // under order is written as a string below.
    EXPECT_EQ(natural_kind(s, 0), NaturalKind::Number);
    EXPECT_EQ(natural_kind(s, 1), NaturalKind::Number);
    EXPECT_EQ(natural_kind(s, 2), NaturalKind::Text);  // an 18-digit number keeps its column text
    EXPECT_EQ(natural_kind(s, 3), NaturalKind::Text);
    EXPECT_EQ(natural_kind(s, 4), NaturalKind::Text);

    const TypedTable typed = std::get<TypedTable>(select_and_type(s, {0, {}, 0, {"code"}, false}));
    const WritePlan plan = typed.plan();
    const auto dir = fresh_dir();
    ASSERT_TRUE(write_table(plan, OutFormat::Csv, dir / "out.csv").ok());
    // CSV keeps the source text, so -1e3 stays as typed, while the workbook holds the number
    // -1000. Columns follow their first appearance over the files, and a column that a file lacks
    // gives an empty field in its rows.
    EXPECT_EQ(slurp(dir / "out.csv"),
              "\xEF\xBB\xBF" "id,amount,order,code,note,客户\r\n"
              "1,222,,,,\r\n"
              "2,,,,,\r\n"
              ",3.5,202012150000000001,00534,NA,张三\r\n"
              ",-1e3,7,00012,NULL,\r\n"
              ",,,,N/A,\r\n");

    const WriteResult r = write_table(plan, OutFormat::Xlsx, dir / "out.xlsx");
    ASSERT_TRUE(r.ok()) << r.error;
    // Needed only for reading the workbook back, so it comes after the CSV and write checks, which
    // do not depend on it.
    VANTOREL_NEEDS_OPENPYXL();
    const auto cells = xlsx_cells(dir / "out.xlsx");
    // Only filled cells are listed, and the maps must match exactly, so a missing value written as
    // an empty string would fail the test.
    const std::map<std::string, std::string> expected{
        {"A1", "s \"id\""}, {"B1", "s \"amount\""}, {"C1", "s \"order\""},
        {"D1", "s \"code\""}, {"E1", "s \"note\""}, {"F1", "s \"客户\""},
        {"A2", "n 1"}, {"B2", "n 222"},
        {"A3", "n 2"},
        {"B4", "n 3.5"}, {"C4", "s \"202012150000000001\""}, {"D4", "s \"00534\""}, {"E4", "s \"NA\""}, {"F4", "s \"张三\""},
        {"B5", "n -1000"}, {"C5", "s \"7\""}, {"D5", "s \"00012\""}, {"E5", "s \"NULL\""},
        {"E6", "s \"N/A\""},
    };
    EXPECT_EQ(cells, expected);
}

TEST(Typing, WorkbookValuesTypedAsTextUseTheirTextForms) {
    Summary s;
    // One value of each workbook kind under a column forced to text. The date serial 44180.5 is
    // noon on 2020-12-15, true becomes "True", and the missing cell in the fifth data row leaves
    // A6 absent instead of holding an empty string.
    s.append(make_table({"v"}, {{N(222)}, {N(0.1)}, {B(true)}, {D(44180.5)}, {M()}, {S("0012")}}));
    const TypedTable typed = data_valuestr(s, {"v"});
    const auto dir = fresh_dir();
    ASSERT_TRUE(write_table(typed.plan(), OutFormat::Xlsx, dir / "v.xlsx").ok());
    const std::map<std::string, std::string> expected{
        {"A1", "s \"v\""}, {"A2", "s \"222\""}, {"A3", "s \"0.1\""}, {"A4", "s \"True\""},
        {"A5", "s \"2020-12-15 12:00:00\""}, {"A7", "s \"0012\""},
    };
    VANTOREL_NEEDS_OPENPYXL();
    EXPECT_EQ(xlsx_cells(dir / "v.xlsx"), expected);
}
