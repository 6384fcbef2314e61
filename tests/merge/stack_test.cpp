/*
 * Checks how Summary stacks tables by column name, building small tables in memory and comparing
 * the result as text. Each test appends its parts in a chosen order, because that order fixes both
 * the row order and where new columns land. Column names, part offsets and the part-to-summary
 * column mapping are checked beside the cells where they matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "merge/stack.h"

using namespace vantorel;

namespace {

// A table of Source cells; "" in `rows` is an empty field.
Table make(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows) {
    Table t;
    for (const auto& n : names) t.add_column(n);
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The offset is taken before the text is appended, since a cell is only a position and
            // length in the shared buffer: for a first row {"1", "2"} the cells are (0, 1) and (1,
            // 1).
            const auto at = t.buffer().size();
            t.buffer() += row[c];
            t.push_source(c, at, row[c].size());
        }
        t.finish_row();
    }
    return t;
}

// The summary as text, one row per line, cells separated by '|', missing as '.'.
std::string dump(const Summary& s) {
    std::string out;
    for (std::size_t r = 0; r < s.rows(); ++r) {
        for (std::size_t c = 0; c < s.cols(); ++c) {
            if (c) out += '|';
            const CellView v = s.cell(r, c);
            out += v.missing() ? std::string(".") : std::string(v.text);
        }
        out += '\n';
    }
    return out;
}

}  // namespace

TEST(Stack, UnionOfColumnsInOrderOfFirstAppearance) {
    Summary s;
    s.append(make({"x", "y"}, {{"1", "2"}, {"3", "4"}}));
    EXPECT_EQ(s.cols(), 2u);
    EXPECT_EQ(s.rows(), 2u);
    // y matches the existing second column and only z is new, so these rows have no x and start
    // with '.'.
    s.append(make({"y", "z"}, {{"5", "6"}, {"7", "8"}, {"9", "10"}}));
    EXPECT_EQ(s.names(), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(s.rows(), 5u);
    EXPECT_EQ(dump(s), "1|2|.\n3|4|.\n.|5|6\n.|7|8\n.|9|10\n");
}

TEST(Stack, NewColumnsFollowInThePartsOwnOrder) {
    Summary s;
    s.append(make({"x", "表名"}, {{"1", "a.csv"}}));
    s.append(make({"q", "x", "p", "表名"}, {{"q1", "x2", "p1", "b.csv"}}));
    EXPECT_EQ(s.names(), (std::vector<std::string>{"x", "表名", "q", "p"}));
    EXPECT_EQ(dump(s), "1|a.csv|.|.\nx2|b.csv|q1|p1\n");
}

TEST(Stack, NumberedColumnsWithTheTableNameColumn) {
    Summary s;
    s.append(make({"0", "1", "表名"}, {{"a", "b", "f1"}}));
    // "2" stands before 表名 in this part, but 表名 already holds the third place, so e comes out
    // after f2.
    s.append(make({"0", "1", "2", "表名"}, {{"c", "d", "e", "f2"}}));
    EXPECT_EQ(s.names(), (std::vector<std::string>{"0", "1", "表名", "2"}));
    EXPECT_EQ(dump(s), "a|b|f1|.\nc|d|f2|e\n");
}

TEST(Stack, TableWithColumnsButNoRowsAddsItsColumns) {
    Summary s;
    s.append(make({"x"}, {{"1"}}));
    // Without rows this part still counts in parts() and leaves w behind, missing in both rows.
    s.append(make({"x", "w"}, {}));
    s.append(make({"x"}, {{"2"}}));
    EXPECT_EQ(s.names(), (std::vector<std::string>{"x", "w"}));
    EXPECT_EQ(s.rows(), 2u);
    EXPECT_EQ(s.parts(), 3u);
    EXPECT_EQ(dump(s), "1|.\n2|.\n");
}

TEST(Stack, SameTableTwiceIsStackedTwice) {
    Summary s;
    s.append(make({"x", "y"}, {{"1", "2"}}));
    s.append(make({"x", "y"}, {{"1", "2"}}));
    EXPECT_EQ(s.cols(), 2u);
    EXPECT_EQ(dump(s), "1|2\n1|2\n");
    // Part 0 holds one row, so part 1 starts at summary row 1.
    EXPECT_EQ(s.part_first_row(1), 1u);
}

TEST(Stack, EqualNamesInOnePartKeepEveryColumn) {
    Summary s;
    s.append(make({"a"}, {{"1"}}));
    // The second a finds only one a in the summary, so it becomes a new column after b, at index
    // 2.
    s.append(make({"a", "b", "a"}, {{"2", "x", "3"}}));
    s.append(make({"a", "a", "a"}, {{"4", "5", "6"}}));
    // The k-th column named a feeds the k-th summary column named a.
    EXPECT_EQ(s.names(), (std::vector<std::string>{"a", "b", "a", "a"}));
    EXPECT_EQ(dump(s), "1|.|.|.\n2|x|3|.\n4|.|5|6\n");
    EXPECT_EQ(s.find_all("a"), (std::vector<std::size_t>{0, 2, 3}));
}

TEST(Stack, PartsKeepTheirCellsInPlace) {
    // The text must outgrow the string's inline storage: a short one lives inside the object, and
    // its address would change even when moved.
    Table t = make({"x"}, {{"a text longer than any small-string buffer"}});
    const char* before = t.buffer().data();
    Summary s;
    s.append(std::move(t));
    EXPECT_EQ(s.part(0).buffer().data(), before);  // moved, not copied
    EXPECT_EQ(s.part_column(0, 0), 0);
    s.append(make({"y"}, {{"1"}}));
    EXPECT_EQ(s.part_column(0, 1), -1);  // earlier parts lack later columns
}

TEST(Stack, EmptySummary) {
    Summary s;
    EXPECT_EQ(s.rows(), 0u);
    EXPECT_EQ(s.cols(), 0u);
    // An absent name gives -1, not an index.
    EXPECT_EQ(s.find("x"), -1);
}
