/*
 * Builds tables by hand and checks that the cells read back as pushed. Source cells are an offset
 * and length into the table's buffer, other kinds are pushed by value, and finish_row closes each
 * row, padding columns that got nothing.
 */
#include <gtest/gtest.h>

#include "table/table.h"

using vantorel::CellKind;
using vantorel::Table;

TEST(TableModel, CellsOfEveryKindReadBack) {
    Table t;
    t.buffer() = "alpha,0012";
    auto a = t.add_column("a");
    auto b = t.add_column("b");
    t.push_source(a, 0, 5);
    // Offset 6 steps over the five bytes of "alpha" and the comma.
    t.push_source(b, 6, 4);
    t.finish_row();
    t.push_number(b, 2.5);  // column a left out: padded as missing
    t.finish_row();
    t.push_text(a, "中文");
    t.push_boolean(b, true);
    t.finish_row();
    t.push_datetime(a, 44000.5);
    t.finish_row();

    ASSERT_EQ(t.rows(), 4u);
    ASSERT_EQ(t.cols(), 2u);
    EXPECT_EQ(t.cell(0, 0).kind, CellKind::Source);
    EXPECT_EQ(t.cell(0, 0).text, "alpha");
    EXPECT_EQ(t.cell(0, 1).text, "0012");
    EXPECT_TRUE(t.cell(1, 0).missing());
    EXPECT_EQ(t.cell(1, 1).number, 2.5);
    EXPECT_EQ(t.cell(2, 0).text, "中文");
    EXPECT_TRUE(t.cell(2, 1).boolean);
    EXPECT_EQ(t.cell(3, 0).kind, CellKind::DateTime);
    EXPECT_TRUE(t.cell(3, 1).missing());
}

TEST(TableModel, ConstantColumnReplacesInPlaceOrAppends) {
    Table t;
    t.add_column("表名");
    t.add_column("x");
    t.push_text(0, "own");
    t.finish_row();
    t.set_constant_column("表名", "f.csv");
    // Still 2, as the name was already there; only an unknown name adds a column.
    EXPECT_EQ(t.cols(), 2u);
    EXPECT_EQ(t.cell(0, 0).text, "f.csv");
    t.set_constant_column("new", "v");
    EXPECT_EQ(t.cols(), 3u);
    EXPECT_EQ(t.names()[2], "new");
    EXPECT_EQ(t.cell(0, 2).text, "v");
}
