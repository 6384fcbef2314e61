// Delimited tables keep one offset per row and split the record again when the row is read.
// Whatever way a row is read (a cursor in order, backwards, or one cell at a time), its cells
// must be the ones the reader found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/readers.h"
#include "table/text/tokenizer.h"

using namespace vantorel;

namespace {

// Delimited tables are expected to give only missing, source and text cells here. Any other kind
// becomes "?", which no expected string contains, so it fails the comparison.
std::string cell_text(const CellView& v) {
    switch (v.kind) {
        case CellKind::Missing: return "-";
        case CellKind::Source: return "S:" + std::string(v.text);
        case CellKind::Text: return "T:" + std::string(v.text);
        default: return "?";
    }
}

// Rows as "a | b" lines, read through a cursor that visits the rows in `order`.
std::string rows_by_cursor(const Table& t, const std::vector<std::size_t>& order) {
    // One slot per row, so the result comes out in table order whatever the order of the visits,
    // and one expected string serves them all. A row left out of `order` would show as an empty
    // line.
    std::vector<std::string> lines(t.rows());
    // One cursor serves all the rows, so anything it wrongly kept from one row would show up in
    // the next.
    RowCursor cur(t);
    for (std::size_t r : order) {
        cur.seek(r);
        std::string line;
        for (std::size_t c = 0; c < t.cols(); ++c) line += (c ? " | " : "") + cell_text(cur.cell(c));
        lines[r] = line;
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Asks the table for each cell on its own, without a cursor, and writes the same format as
// rows_by_cursor so that both can be held against the same string.
std::string rows_by_cell(const Table& t) {
    std::string out;
    for (std::size_t r = 0; r < t.rows(); ++r) {
        for (std::size_t c = 0; c < t.cols(); ++c) out += (c ? " | " : "") + cell_text(t.cell(r, c));
        out += "\n";
    }
    return out;
}

std::string names(const Table& t) {
    std::string out;
    for (std::size_t c = 0; c < t.cols(); ++c) out += (c ? " | " : "") + t.names()[c];
    return out;
}

}  // namespace

TEST(DelimitedRows, EveryWayOfReadingGivesTheReadersCells) {
    struct Case {
        const char* name;
        std::string input;
        Parser parser;
        Separator sep;
        std::size_t skip;
        HeaderMode header;
        std::string names;
        std::string rows;
    };
    const Parser fast = Parser::Fast, flex = Parser::Flexible;
    const Separator comma = Separator::Comma, tab = Separator::Tab;
    const HeaderMode infer = HeaderMode::Infer, none = HeaderMode::None;
    // Some rules the cases rest on: an empty field reads as missing even when quoted; text after a
    // closing quote is kept as it stands, so "a"b"c gives ab"c; a quote inside an unquoted field
    // is an ordinary character. In the widened case the header names one column, and the later
    // rows of two and three fields add Unnamed: 1 and Unnamed: 2, which read as missing in the
    // shorter rows.
    const Case cases[] = {
        {"quoted separators, quotes and line breaks between plain rows",
         "a,b\n1,2\n\"x,y\",\"say \"\"hi\"\"\"\n3,4\n\"l1\nl2\",z\n\"\"\"\",\"\"\n5,6\n", fast, comma, 0, infer, "a | b",
         "S:1 | S:2\nS:x,y | S:say \"hi\"\nS:3 | S:4\nS:l1\nl2 | S:z\nS:\" | -\nS:5 | S:6\n"},
        {"text after a closing quote, first and last row", "a,b\n\"ab\"c,2\n1,2\n\"a\"b\"c,\"q\"\" \"x\n", fast, comma, 0,
         infer, "a | b", "S:abc | S:2\nS:1 | S:2\nS:ab\"c | S:q\" x\n"},
        {"rewritten rows one after another", "h\n\"a\"\"\"\n\"b\"x\n\"c\"\"d\"\nplain\n", fast, comma, 0, infer, "h",
         "S:a\"\nS:bx\nS:c\"d\nS:plain\n"},
        {"unclosed quote on the last line runs to the end in the flexible parser", "a,b\n1,2\n1,\"open\r\n", flex,
         comma, 0, infer, "a | b", "S:1 | S:2\nS:1 | S:open\r\n\n"},
        {"unclosed quote after a doubled quote", "a,b\n1,\"x\"\"y\n", flex, comma, 0, infer, "a | b",
         "S:1 | S:x\"y\n\n"},
        {"CR line ends", "a,b\r1,2\r\"c\rd\",3\r", fast, comma, 0, infer, "a | b", "S:1 | S:2\nS:c\rd | S:3\n"},
        {"CRLF line ends and a quoted CRLF", "a,b\r\n1,2\r\n\"c\r\nd\",3\r\n", fast, comma, 0, infer, "a | b",
         "S:1 | S:2\nS:c\r\nd | S:3\n"},
        {"blank lines, short rows, empty fields", "a,b,c\n\n1\n\r\n,,3\n1,\"\",\n\n", fast, comma, 0, infer, "a | b | c",
         "S:1 | - | -\n- | - | S:3\nS:1 | - | -\n"},
        {"widened rows", "a\n1\n1,2\n\"x\"\"\",2,3\n4\n", flex, comma, 0, infer, "a | Unnamed: 1 | Unnamed: 2",
         "S:1 | - | -\nS:1 | S:2 | -\nS:x\" | S:2 | S:3\nS:4 | - | -\n"},
        {"skipped lines with quotes, then no header", "\"t\"\"\"\nskip,\"it\"\n\"a\"\"\",b\n1,2\n", fast, comma, 2, none,
         "0 | 1", "S:a\" | S:b\nS:1 | S:2\n"},
        {"tab separator keeps commas and quotes", "a\tb\n1,5\t\"x\"\"\t\"\n\"q\"\t2\n", fast, tab, 0, infer, "a | b",
         "S:1,5 | S:x\"\t\nS:q | S:2\n"},
        {"no final line end, trailing separator", "a,b\n1,", fast, comma, 0, infer, "a | b", "S:1 | -\n"},
        {"quote inside an unquoted field", "a,b\n5\"x,2\n24\" TV,3\"\n", fast, comma, 0, infer, "a | b",
         "S:5\"x | S:2\nS:24\" TV | S:3\"\n"},
    };
    for (const auto& c : cases) {
        ReadResult r = read_delimited_bytes(c.input, c.sep, c.parser, Decoding::Default, c.skip, c.header);
        // Has to stop the test, as the table is dereferenced next.
        ASSERT_TRUE(r.table) << c.name << ": " << r.reason;
        const Table& t = *r.table;
        EXPECT_EQ(names(t), c.names) << c.name;
        std::vector<std::size_t> forward, backward;
        // Inserting at the front reverses the order: three rows give 0, 1, 2 and 2, 1, 0. Read
        // backwards, a row can't lean on the one before it having just been split.
        for (std::size_t i = 0; i < t.rows(); ++i) forward.push_back(i), backward.insert(backward.begin(), i);
        EXPECT_EQ(rows_by_cursor(t, forward), c.rows) << c.name;
        EXPECT_EQ(rows_by_cursor(t, backward), c.rows) << c.name << " (backwards)";
        EXPECT_EQ(rows_by_cell(t), c.rows) << c.name << " (one cell at a time)";
    }
}

// The file-name column replaces a column of the same name in its place, or comes last; the
// other columns still read their fields, and the cells of a released table read as missing.
TEST(DelimitedRows, ConstantColumnsBesideRecords) {
    ReadResult r = read_delimited_bytes("x,表名,y\n1,own,\"a\"\"\"\n2,,3\n", Separator::Comma, Parser::Fast,
                                        Decoding::Default, 0, HeaderMode::Infer);
    ASSERT_TRUE(r.table) << r.reason;
    Table& t = *r.table;
    // Column and field numbers must still agree afterwards: y stays column 2 and reads field 2,
    // although column 1 no longer takes its value from the record. The column added next has no
    // field behind it at all.
    t.set_constant_column("表名", "f.csv");
    t.set_constant_column("新", "v");
    EXPECT_EQ(names(t), "x | 表名 | y | 新");
    const std::string want = "S:1 | T:f.csv | S:a\" | T:v\nS:2 | T:f.csv | S:3 | T:v\n";
    EXPECT_EQ(rows_by_cursor(t, {0, 1}), want);
    EXPECT_EQ(rows_by_cursor(t, {1, 0}), want);
    EXPECT_EQ(rows_by_cell(t), want);

    // The row count and the columns outlive the cells, and the constant columns turn missing along
    // with the others.
    t.drop_cells();
    EXPECT_EQ(t.rows(), 2u);
    EXPECT_EQ(rows_by_cursor(t, {0, 1}), "- | - | - | -\n- | - | - | -\n");
}

// Every text of up to seven bytes of separators, quotes, line ends and letters: each record the
// tokenizer leaves as it was splits again into the very fields it gave.
TEST(DelimitedRows, SplittingAgainGivesTheTokenizersFields) {
    // Both separators are in the alphabet, so each run also meets the other one as an ordinary
    // byte.
    const char alphabet[] = {'a', ',', '\t', '"', '\n', '\r'};
    constexpr std::size_t kSymbols = sizeof alphabet;
    std::size_t records = 0, rewritten = 0;
    std::vector<Field> fields, again;
    for (std::size_t len = 1; len <= 7; ++len) {
        // Six symbols give 6^len texts, 335,922 over all lengths, and each is tokenized four
        // times: two separators, each with flexible off and on. A longer limit multiplies the work
        // by six per byte.
        std::size_t total = 1;
        for (std::size_t i = 0; i < len; ++i) total *= kSymbols;
        std::string text(len, ' ');
        for (std::size_t n = 0; n < total; ++n) {
            // Reads n as a base-6 number, lowest digit first, so every text comes up exactly once.
            // With len 2, n = 8 gives digits 2 and 1: a tab, then a comma.
            for (std::size_t i = 0, k = n; i < len; ++i, k /= kSymbols) text[i] = alphabet[k % kSymbols];
            for (char sep : {',', '\t'})
                for (bool flexible : {false, true}) {
                    // The tokenizer may rewrite bytes in place, so it works on a copy and `text`
                    // keeps the original for the splitter.
                    std::string work = text;
                    Tokenizer tok(work.data(), 0, work.size(), sep, flexible, 1000);
                    const RecordSplitter split(sep);
                    while (tok.next(fields) == TokStatus::Record) {
                        ++records;
                        // The fields of a rewritten record describe changed bytes, so splitting
                        // the original again can't be expected to match them. Such records are
                        // only counted.
                        if (tok.rewritten()) {
                            ++rewritten;
                            continue;
                        }
                        // The splitter is given the record's start and the end of the whole text,
                        // so it must find the end of the record itself. Offsets of both sides
                        // count from the start of equally long buffers and can be compared
                        // directly.
                        split.split(text.data(), tok.record_start(), text.size(), again);
                        ASSERT_EQ(again.size(), fields.size()) << "[" << text << "] sep " << int(sep);
                        for (std::size_t i = 0; i < fields.size(); ++i) {
                            ASSERT_EQ(again[i].offset, fields[i].offset) << "[" << text << "] field " << i;
                            ASSERT_EQ(again[i].length, fields[i].length) << "[" << text << "] field " << i;
                            ASSERT_EQ(again[i].quoted, fields[i].quoted) << "[" << text << "] field " << i;
                        }
                    }
                }
        }
    }
    // Both kinds of record were met.
    EXPECT_GT(rewritten, 0u);
    // More records must have been compared than passed over, or the test would prove little.
    EXPECT_GT(records - rewritten, rewritten);
}
