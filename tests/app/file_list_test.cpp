/*
 * Plays scripted sequences of button presses against the file list and compares what the window
 * holds with a table of expected results. A step queues its dialog replies in the fixture's
 * ScriptedDesktop, presses one button, and is then checked for the notice, the rows and the
 * selection. The end of a case compares the stored paths, the questions asked, the output folder
 * and its row. Two smaller tests pin the exact row format and the way strip_index turns such rows
 * back into paths.
 */
#include <QLabel>
#include <QPushButton>

#include <optional>

#include "app/file_list.h"
#include "tests/app/shell_fixture.h"

namespace vantorel::testing {
namespace {

using Paths = std::vector<std::string>;

// One press of a list button, with what the user does in its dialog.
struct Step {
    enum Op { Choose, Add, Delete, Clear, Folder } op;
    std::optional<Paths> files = std::nullopt;   // Choose/Add: chosen files; nullopt: cancelled
    int selected = -1;                           // Delete: the selected row, -1: none
    std::optional<bool> answer = std::nullopt;   // the answer to a duplicate question
    std::optional<std::string> folder = std::nullopt;  // Folder: nullopt: cancelled
};

// The last two fields have defaults so that cases without a Folder step can leave them out. They
// then expect no output folder and a Listbox5 without rows, which differs from the one empty row
// that a cancelled Folder step leaves.
struct Case {
    const char* name;
    std::vector<Step> steps;
    Paths path;                    // dicts.path at the end
    std::vector<Paths> questions;  // the repeated paths of each duplicate question
    std::string exportpath = "";
    std::vector<std::string> listbox5 = {};
};

const std::string A = "/home/ana/data/a.csv";
const std::string B = "D:/数据/b.xlsx";
const std::string C = "/srv/c.txt";
const std::string Blanks = "/home/ana/my docs/2020 07 report.csv";
const std::string Digits = "C:/a b/12 34.xlsx";
// The "3" and five blanks inside this path look like the number and gap that a row puts before its
// path, so cutting a row at the wrong place would damage it.
const std::string Spaced = "/data/3     five.tsv";

// Builds the whole text of a duplicate question. The paths stand in single quotes, parted by a
// comma and a blank: {"/x", "/y"} gives ['/x', '/y'] on the second line.
std::string question_for(const Paths& repeated) {
    std::string list = "[";
    for (std::size_t i = 0; i < repeated.size(); ++i) list += (i ? ", '" : "'") + repeated[i] + "'";
    return "以下文件已被重复添加！是否保留重复文件？（是-保留重复文件；否-去重文件）\n" + list + "]";
}

TEST_F(ShellTest, ListHandlers) {
    using S = Step;
    // Delete takes a row counted from 0, while the rows show numbers from 1: in the case with
    // blanks and digits, row 3 is A, the fourth path. A question names repeats in list order, not
    // in the order they were added: with A, B listed, adding B, A gives A, B, A, B and asks about
    // A, B. The cancelled add that follows asks the same again, and "no" brings the list back to
    // A, B.
    const Case cases[] = {
        {"choose three", {{S::Choose, Paths{A, B, C}}}, {A, B, C}, {}},
        {"choose, then a cancelled choose empties the list", {{S::Choose, Paths{A, B}}, {S::Choose}}, {}, {}},
        {"cancelled add on an empty list", {{S::Add}}, {}, {}},
        {"add without repeats appends", {{S::Choose, Paths{A}}, {S::Add, Paths{B, C}}}, {A, B, C}, {}},
        {"add a repeat, answer no: first place kept",
         {{S::Choose, Paths{A, B}}, {S::Add, Paths{C, A}, -1, false}}, {A, B, C}, {{A}}},
        {"add a repeat, answer yes: both kept",
         {{S::Choose, Paths{A, B}}, {S::Add, Paths{A}, -1, true}}, {A, B, A}, {{A}}},
        {"kept repeats are asked about again, even on a cancelled add",
         {{S::Choose, Paths{A, B}}, {S::Add, Paths{B, A}, -1, true}, {S::Add, std::nullopt, -1, false}},
         {A, B}, {{A, B}, {A, B}}},
        {"delete, choose and clear never ask",
         {{S::Choose, Paths{A}}, {S::Add, Paths{A}, -1, true}, {S::Delete, std::nullopt, 1},
          {S::Delete, std::nullopt, 0}, {S::Clear}, {S::Choose, Paths{B}}},
         {B}, {{A}}},
        {"delete the second of three renumbers", {{S::Choose, Paths{A, B, C}}, {S::Delete, std::nullopt, 1}},
         {A, C}, {}},
        {"delete twice removes one row: no row stays selected",
         {{S::Choose, Paths{A, B, C}}, {S::Delete, std::nullopt, 0}, {S::Delete}}, {B, C}, {}},
        {"delete with no selection keeps everything", {{S::Choose, Paths{A, B}}, {S::Delete}}, {A, B}, {}},
        {"clear then add leaves only the new files",
         {{S::Choose, Paths{A, B}}, {S::Clear}, {S::Add, Paths{C}}}, {C}, {}},
        {"blanks and digits inside paths survive add and delete",
         {{S::Choose, Paths{Blanks}}, {S::Add, Paths{Digits, Spaced, A}}, {S::Delete, std::nullopt, 3},
          {S::Add, Paths{Blanks}, -1, false}},
         {Blanks, Digits, Spaced}, {{Blanks}}},
        {"output folder, chosen again, then cancelled",
         {{S::Folder, std::nullopt, -1, std::nullopt, "/home/ana/out"}, {S::Folder, std::nullopt, -1, std::nullopt, "D:/汇总 2"}},
         {}, {}, "D:/汇总 2", {"D:/汇总 2"}},
        {"cancelled folder leaves one empty row",
         {{S::Choose, Paths{A}}, {S::Folder, std::nullopt, -1, std::nullopt, "/out"}, {S::Folder}},
         {A}, {}, "", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell& s = start();
        ScriptedDesktop& d = desktop;
        // Each case begins with empty reply queues and records. The reset comes after start(), so
        // nothing recorded while starting counts towards the case.
        d = ScriptedDesktop{};
        for (const Step& step : c.steps) {
            // Replies go in before the press, because click() runs the handler before it returns.
            // A cancelled dialog queues nothing.
            if (step.files) d.files.push_back(*step.files);
            if (step.answer) d.answers.push_back(*step.answer);
            if (step.folder) d.folders.push_back(*step.folder);
            // QPointer becomes null when its label is destroyed. No events are processed here
            // after the press, so the old notice must be gone when click() returns. Before the
            // first notice the pointer is null from the start and the check below holds by itself.
            QPointer<QLabel> last_notice = s.strip->notices().empty() ? nullptr : s.strip->notices().back();
            switch (step.op) {
                case Step::Choose: s.w.but1->click(); break;
                case Step::Add: s.w.but2->click(); break;
                case Step::Delete:
                    // With -1 the button is pressed on whatever selection the step before left.
                    // The case that deletes twice depends on this: a row still selected would cost
                    // a second path.
                    if (step.selected >= 0) {
                        ASSERT_NE(s.w.Listbox1->item(step.selected), nullptr);
                        s.w.Listbox1->item(step.selected)->setSelected(true);
                    }
                    s.w.but3->click();
                    break;
                case Step::Clear: s.w.but4->click(); break;
                case Step::Folder: s.w.but5->click(); break;
            }
            // after every handler: the count notice is new, the list shows dicts.path numbered
            // from 1, no row is selected
            ASSERT_FALSE(s.strip->notices().empty());
            EXPECT_TRUE(last_notice.isNull()) << "the new count notice covered the last one";
            const auto count = s.dicts.path.size();
            // An empty list still gets a notice, but one with empty text.
            EXPECT_EQ(s.strip->notices().back()->text().toStdString(),
                      count ? "已选文件总数: " + std::to_string(count) + " 个" : "");
            std::vector<std::string> expected_rows;
            for (std::size_t i = 0; i < count; ++i)
                expected_rows.push_back("  " + std::to_string(i + 1) + "     " + s.dicts.path[i]);
            if (step.op != Step::Folder) {
                EXPECT_EQ(rows(s.w.Listbox1), expected_rows);
            }
            EXPECT_TRUE(s.w.Listbox1->selectedItems().isEmpty());
        }
        EXPECT_EQ(s.dicts.path, c.path);
        std::vector<std::string> questions;
        for (const Paths& q : c.questions) questions.push_back(question_for(q));
        // Comparing the whole vectors checks the number of questions too, so a case that lists
        // none fails if one is asked.
        EXPECT_EQ(d.questions, questions);
        EXPECT_TRUE(d.answers.empty()) << "every scripted answer was asked for";
        EXPECT_EQ(s.dicts.exportpath, c.exportpath);
        EXPECT_EQ(rows(s.w.Listbox5), c.listbox5);
        EXPECT_TRUE(d.errors.empty());
        shell.reset();
    }
}

// The rows are written out literally here, whereas ListHandlers puts its expected rows together
// from dicts.path.
TEST_F(ShellTest, RowsAreNumberedWithTwoAndFiveBlanks) {
    Shell& s = start();
    desktop.files.push_back({A, Blanks, C});
    s.w.but1->click();
    EXPECT_EQ(rows(s.w.Listbox1),
              (std::vector<std::string>{"  1     /home/ana/data/a.csv",
                                        "  2     /home/ana/my docs/2020 07 report.csv", "  3     /srv/c.txt"}));
    EXPECT_EQ(s.strip->notices().back()->text(), "已选文件总数: 3 个");
}

TEST(StripIndex, RowsBackToPaths) {
    // Leading blanks go, and so does a number if a blank or the end of the row follows it. "7"
    // therefore becomes empty, while "  3a     /p" loses only its leading blanks. The wide blank
    // U+3000 counts as a blank. Digits further inside a path stay, as in "D:/12 3.csv".
    const std::pair<std::string, std::string> cases[] = {
        {"  1     /a/b.csv", "/a/b.csv"},
        {"  12     C:/x y/1 2.csv", "C:/x y/1 2.csv"},
        {"/fresh/from the dialog.csv", "/fresh/from the dialog.csv"},
        {"D:/12 3.csv", "D:/12 3.csv"},
        {"  7     ", ""},
        {"7", ""},
        {"\u3000 3\u3000 /wide.csv", "/wide.csv"},
        {"  3a     /p", "3a     /p"},
        {"", ""},
    };
    for (const auto& [row, path] : cases) EXPECT_EQ(strip_index({row}), std::vector<std::string>{path}) << row;
    EXPECT_EQ(strip_index({}), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantorel::testing
