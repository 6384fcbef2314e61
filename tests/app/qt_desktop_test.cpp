#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>

#include <filesystem>
#include <fstream>

#include "app/qt_desktop.h"
#include "tests/support/modal.h"

#include "tests/support/temp_dir.h"

namespace vantorel::testing {
namespace {
namespace fs = std::filesystem;

void click_button(QWidget* w, const QString& text, QString* title, QString* body) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    *title = box->windowTitle();
    *body = box->text();
    for (QAbstractButton* b : box->buttons())
        if (b->text() == text) b->click();
}

TEST(QtDesktop, BoxesAreTitledAndAnswered) {
    QWidget parent;
    QtDesktop desktop;
    desktop.set_parent(&parent);
    QString title, body;
    for (auto [button, expected] : {std::pair{"是", true}, {"否", false}}) {
        auto watch1 = answer_next_modal([&, button = QString::fromUtf8(button)](QWidget* w) { click_button(w, button, &title, &body); });
        EXPECT_EQ(desktop.ask_yes_no("保留吗？\n['a']"), expected);
        EXPECT_EQ(title, "消息");
        EXPECT_EQ(body, "保留吗？\n['a']");
    }
    auto watch2 = answer_next_modal([&](QWidget* w) { click_button(w, "确定", &title, &body); });
    desktop.error_box("请选择文件导出路径！");
    EXPECT_EQ(title, "消息");
    EXPECT_EQ(body, "请选择文件导出路径！");
}

TEST(QtDesktop, ChoosersGiveAbsolutePathsWithSlashes) {
    const fs::path dir = unique_temp_dir("vantorel_desktop 1");
    fs::create_directories(dir / "out");
    for (const char* name : {"a b.csv", "销售.xlsx"}) std::ofstream(dir / name) << "x";
    const QString folder = QString::fromStdString(dir.generic_string());

    QtDesktop desktop;
    auto watch3 = answer_next_modal([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->setDirectory(folder);
        dlg->selectFile("\"a b.csv\" \"销售.xlsx\"");
        static_cast<QDialog*>(dlg)->accept();
    });
    const auto files = desktop.choose_files();
    EXPECT_EQ(files, (std::vector<std::string>{dir.generic_string() + "/a b.csv",
                                               dir.generic_string() + "/销售.xlsx"}));

    auto watch4 = answer_next_modal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_TRUE(desktop.choose_files().empty());

    auto watch5 = answer_next_modal([&](QWidget* w) {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dlg, nullptr);
        dlg->setDirectory(folder + "/out");
        static_cast<QDialog*>(dlg)->accept();
    });
    EXPECT_EQ(desktop.choose_folder(), dir.generic_string() + "/out");

    auto watch6 = answer_next_modal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(desktop.choose_folder(), "");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vantorel::testing
