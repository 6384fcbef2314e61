/*
 * Checks how source texts are sorted into kinds, and how cell values are written out as text. Most
 * tests run a list of inputs and expected results through one function. The column tests first
 * build a small table: bytes go into its buffer, a source cell points at them by offset and
 * length, and finish_row closes the row. The functions that write text fill a caller's array of
 * kTextFormMax chars, which successive cases share, so each result is used before the next call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/kinds.h"
#include "table/table.h"

using namespace vantorel;

TEST(Kinds, ShapeOfOneText) {
    struct Case {
        const char* text;
        TextShape shape;
    };
    // The 15-digit limit counts digits as written, without sign, point or the zeros that lead a
    // fraction. So 1234567890.12345 passes with 10 + 5 digits, while 202012150000000000 fails with
    // 18 although only eight of them are significant. A zero before another digit of the whole
    // part also refuses the text, which keeps codes such as 00534 from losing their zeros.
    const Case cases[] = {
        {"", TextShape::Empty},
        {"222", TextShape::Number},
        {"-0.5", TextShape::Number},
        {"+3", TextShape::Number},
        {"0", TextShape::Number},
        {"0.25", TextShape::Number},
        {".5", TextShape::Number},
        {"5.", TextShape::Number},
        {"1e5", TextShape::Number},
        {"1E-05", TextShape::Number},
        {"123456789012345", TextShape::Number},     // 15 digits
        {"1234567890.12345", TextShape::Number},    // 15 digits with a fraction
        {"0.000000000000001", TextShape::Number},   // leading zeros of a fraction do not count
        {"1234567890123456", TextShape::Other},     // 16 digits
        {"202012150000000001", TextShape::Other},   // 18-digit order number
        {"202012150000000000", TextShape::Other},   // trailing zeros count: it is written out
        {"00534", TextShape::Other},
        {"007", TextShape::Other},
        {"00.5", TextShape::Other},
        {"-007", TextShape::Other},
        {"1,000", TextShape::Other},
        {" 5", TextShape::Other},
        {"5 ", TextShape::Other},
        {"1e", TextShape::Other},
        {"e5", TextShape::Other},
        {".", TextShape::Other},
        {"-", TextShape::Other},
        {"1e400", TextShape::Other},   // no double holds it
        {"1e-400", TextShape::Other},
        {"inf", TextShape::Other},
        {"nan", TextShape::Other},
        {"0x1A", TextShape::Other},
        {"１２３", TextShape::Other},  // full-width digits
        {"NA", TextShape::Other},
        {"NULL", TextShape::Other},
        {"N/A", TextShape::Other},
        {"True", TextShape::Boolean},
        {"FALSE", TextShape::Boolean},
        {"true", TextShape::Boolean},
        {"tRUE", TextShape::Other},
        {"yes", TextShape::Other},
        {"1.0.0", TextShape::Other},
    };
    // The quotes in the message make an empty text, or one with a space at either end, visible
    // when a case fails.
    for (const auto& c : cases) EXPECT_EQ(text_shape(c.text), c.shape) << '"' << c.text << '"';
}

TEST(Kinds, ParsedNumbersAreExact) {
    double v = 0;
    // The comparisons that follow allow no tolerance: the parsed value must be the same double the
    // compiler makes of the literal.
    ASSERT_TRUE(parse_plain_number("+1.5e3", v));
    EXPECT_EQ(v, 1500.0);
    ASSERT_TRUE(parse_plain_number("0.1", v));
    EXPECT_EQ(v, 0.1);
    v = 7;
    EXPECT_FALSE(parse_plain_number("007", v));
    EXPECT_EQ(v, 7);
}

namespace {
// Builds a one-column table with one source cell per text. The texts lie end to end in the buffer,
// so "222", "" and "3.5" get offsets 0, 3 and 3 with lengths 3, 0 and 3.
Table column_of(const std::vector<std::string>& texts) {
    Table t;
    const auto c = t.add_column("c");
    for (const auto& s : texts) {
        // Taken before the append, since the old size is where the new bytes will start. An offset
        // stays right even if the growing buffer moves in memory.
        const auto at = t.buffer().size();
        t.buffer() += s;
        t.push_source(c, at, s.size());
        t.finish_row();
    }
    return t;
}
}  // namespace

TEST(Kinds, ColumnKindNeedsEveryNonEmptyText) {
    struct Case {
        std::vector<std::string> texts;
        NaturalKind kind;
    };
    const Case cases[] = {
        {{"222", "", "3.5"}, NaturalKind::Number},       // an empty field is missing, not text
        {{"222", "00534"}, NaturalKind::Text},            // one leading-zero code keeps the column text
        {{"1", "202012150000000001"}, NaturalKind::Text}, // one long number keeps the column text
        {{"1", "NA"}, NaturalKind::Text},
        {{"True", "false", ""}, NaturalKind::Boolean},
        {{"True", "1"}, NaturalKind::Text},               // never mixed
        {{"", ""}, NaturalKind::Text},
        {{"1e5", "-0.5"}, NaturalKind::Number},
        {{"1,000", "2"}, NaturalKind::Text},
    };
    for (const auto& c : cases) {
        Table t = column_of(c.texts);
        // A new vote for each case, so that nothing carries over from the column before.
        KindVote vote;
        vote_column(t, 0, vote);
        EXPECT_EQ(vote.result(), c.kind) << testing::PrintToString(c.texts);
    }
}

// The text cell "abc" would turn the column to Text if it counted, so Number can only come out if
// the one source cell, "17", decides.
TEST(Kinds, WorkbookCellsDoNotVote) {
    Table t;
    const auto c = t.add_column("c");
    t.push_text(c, "abc");
    t.finish_row();
    t.push_number(c, 2.5);
    t.finish_row();
    t.buffer() += "17";
    // Counting back from the end gives the right offset whether or not push_text has put bytes of
    // its own into the buffer.
    t.push_source(c, t.buffer().size() - 2, 2);
    t.finish_row();
    KindVote vote;
    vote_column(t, 0, vote);
    EXPECT_EQ(vote.result(), NaturalKind::Number);
}

TEST(Kinds, NumberTextForms) {
    struct Case {
        double value;
        const char* text;
    };
    // Doubles near 2e17 lie 32 apart, so the last literal has already lost its final 1 before
    // number_text sees it. Negative zero loses its sign, and whole numbers up to 2^53 - 1 come out
    // digit for digit.
    const Case cases[] = {
        {123.0, "123"},
        {222.0, "222"},
        {-0.0, "0"},
        {-5.0, "-5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.5e-7, "2.5e-07"},
        {123456789012345.0, "123456789012345"},
        {9007199254740991.0, "9007199254740991"},  // largest integer held exactly
        {1e20, "1e+20"},
        {202012150000000001.0, "2.0201215e+17"},   // why long digit codes must stay text
    };
    char buf[kTextFormMax];
    for (const auto& c : cases)
        EXPECT_EQ(std::string(buf, number_text(c.value, buf)), c.text) << c.value;
    // Length 0 means there is no text form, so the contents of buf must not be read.
    EXPECT_EQ(number_text(std::numeric_limits<double>::quiet_NaN(), buf), 0u);
    EXPECT_EQ(number_text(std::numeric_limits<double>::infinity(), buf), 0u);
}

TEST(Kinds, DateTimeTextFormsFollowThe1900System) {
    struct Case {
        double serial;
        const char* text;
    };
    // The fraction is rounded to whole seconds before the day is settled: .99999 of a day is
    // 86399.1 seconds and stays at 23:59:59, while .9999999 is 86399.99 and carries into the next
    // day. Serials below 0 or past 9999-12-31 are written as plain numbers.
    const Case cases[] = {
        {1.0, "1900-01-01 00:00:00"},
        {59.0, "1900-02-28 00:00:00"},
        {60.0, "1900-02-29 00:00:00"},  // the leap day spreadsheets keep
        {61.0, "1900-03-01 00:00:00"},
        {25569.0, "1970-01-01 00:00:00"},
        {44180.4375, "2020-12-15 10:30:00"},
        {44180.99999, "2020-12-15 23:59:59"},
        {44180.9999999, "2020-12-16 00:00:00"},  // rounds to the next second, into the next day
        {36526.0, "2000-01-01 00:00:00"},
        {2958465.0, "9999-12-31 00:00:00"},
        {0.5, "1900-01-00 12:00:00"},           // a time alone
        {-1.0, "-1"},                           // no date: the number
        {2958466.0, "2958466"},
    };
    char buf[kTextFormMax];
    for (const auto& c : cases)
        EXPECT_EQ(std::string(buf, datetime_text(c.serial, buf)), c.text) << c.serial;
}

// A date, a time of day and an elapsed time show only their own parts.
TEST(Kinds, TextFormOfEachDateClass) {
    struct Case {
        double serial;
        DateClass cls;
        const char* text;
    };
    // A time drops the whole days, while a duration turns them into hours: 10.63206 days are 255
    // hours (10.625 days) and 610 seconds, hence 255:10:10. Duration hours are not padded and may
    // be negative, whereas a negative date falls back to the number.
    const Case cases[] = {
        {45434.0, DateClass::Date, "2024-05-22"},
        {45434.75, DateClass::Date, "2024-05-22"},
        {45434.9999999, DateClass::Date, "2024-05-23"},  // as the rounded second falls
        {0.3541666666666667, DateClass::Time, "08:30:00"},
        {45434.3541666666666667, DateClass::Time, "08:30:00"},
        {0.0, DateClass::Time, "00:00:00"},
        {10.632060185185185, DateClass::Duration, "255:10:10"},
        {0.0625, DateClass::Duration, "1:30:00"},
        {-0.5, DateClass::Duration, "-12:00:00"},
        {0.0, DateClass::Duration, "0:00:00"},
        {-1.0, DateClass::Date, "-1"},  // no date: the number
        {45434.3541666666666667, DateClass::DateTime, "2024-05-22 08:30:00"},
    };
    char buf[kTextFormMax];
    for (const auto& c : cases)
        EXPECT_EQ(std::string(buf, datetime_text(c.serial, buf, c.cls)), c.text) << c.serial;
}

TEST(Kinds, TextFormOfEveryCellKind) {
    Table t;
    const auto c = t.add_column("c");
    t.buffer() = "00534";
    t.push_source(c, 0, 5);
    t.finish_row();
    t.push_text(c, "中文");
    t.finish_row();
    t.push_number(c, 222.0);
    t.finish_row();
    t.push_boolean(c, false);
    t.finish_row();
    t.push_datetime(c, 61.25);
    t.finish_row();
    t.push_missing(c);
    t.finish_row();
    // In the order the rows were pushed; the missing cell gives an empty text.
    const char* expected[] = {"00534", "中文", "222", "False", "1900-03-01 06:00:00", ""};
    char scratch[kTextFormMax];
    for (std::size_t r = 0; r < t.rows(); ++r) EXPECT_EQ(text_form(t.cell(r, 0), scratch), expected[r]) << r;
}
