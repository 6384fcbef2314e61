// The application shell: the program-wide objects (settings, state record, desktop seam,
// main window and its status strip) and the handlers that the main window's controls run.
//
// Every handler takes the one Shell; it reads the widgets of the main window and the state
// record `dicts`, and reaches dialogs and the operating system only through `desktop`.
#pragma once

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/status_strip.h"
#include "export/dicts.h"
#include "kit/core/exe_funcs.h"
#include "kit/desktop.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollBar;

namespace vantorel {

struct LocalDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// The local date now.
LocalDate local_today();
// "汇总表" and the date as YYYYMMDD.
std::string make_table_today(LocalDate date);

// The main window. Its close request (title bar, system menu) runs `on_close_request`
// instead of closing; only kestrix::exe_funcs::destroy_window closes it.
class RootWindow : public QMainWindow {
    Q_OBJECT
public:
    std::function<void()> on_close_request;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The smallest inner area of the main window at which every control shows whole and none
// overlaps another; 900 x 600 is its size at start.
inline constexpr int kMinimumWidth = 870;
inline constexpr int kMinimumHeight = 560;

// The widgets of the main window, by their names. All live as long as the window.
struct MainWindow {
    RootWindow* root = nullptr;
    QWidget* area = nullptr;  // root's inner area, 900 x 600 at start: parent of all below

    // left area, list buttons and picture
    QFrame* frame1 = nullptr;
    QFrame* frame2 = nullptr;
    QFrame* frame3 = nullptr;
    QScrollBar* sb1 = nullptr;
    QListWidget* Listbox1 = nullptr;
    QPushButton* but1 = nullptr;
    QPushButton* but2 = nullptr;
    QPushButton* but3 = nullptr;
    QPushButton* but4 = nullptr;
    QLabel* canvas = nullptr;  // null when "cat.png" could not be shown
    QLabel* label01 = nullptr;
    QLabel* label02 = nullptr;

    // right panel
    QPushButton* but5 = nullptr;
    QListWidget* Listbox5 = nullptr;
    QLabel* label1 = nullptr;
    QLineEdit* entry1 = nullptr;
    QLabel* label2 = nullptr;
    QComboBox* comb2 = nullptr;
    QLabel* label3 = nullptr;
    QLineEdit* entry3 = nullptr;
    QLabel* label4 = nullptr;
    QCheckBox* check4 = nullptr;
    QPushButton* but_type = nullptr;
    QPushButton* but_import = nullptr;
    QPushButton* but6 = nullptr;

    // bottom line
    QListWidget* Listbox6 = nullptr;
    QLabel* lab1 = nullptr;
    QLabel* lab2 = nullptr;

    // menu
    QMenuBar* menubar = nullptr;
    QMenu* helpmenu = nullptr;
    QAction* menu_helpword = nullptr;  // "帮助文档"
    QAction* menu_feedback = nullptr;  // "用户反馈"
    QAction* menu_quit = nullptr;      // "退出"
};

struct Shell {
    explicit Shell(kestrix::Desktop& d) : desktop(d) {}
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;
    ~Shell();  // destroys the main window if it is still there

    std::string table_today;
    std::filesystem::path config_file = "config";
    kestrix::exe_funcs::Configs configs;
    Dicts dicts;
    kestrix::Desktop& desktop;
    MainWindow w;
    std::unique_ptr<StatusStrip> strip;
    // True while an export run holds the thread. A close request meanwhile asks the close
    // warning; on yes the run is given up (`leave_after_run`) and the window closes after it.
    bool run_active = false;
    bool leave_after_run = false;
};

// Start-up steps 1 to 7: table_today from `today`, the settings file "config" and the icon
// "vantorel.ico" and picture "cat.png" from the working directory, dicts, the main window with
// every control and the menu, the close request bound. The window is not shown yet.
std::unique_ptr<Shell> start_shell(LocalDate today, kestrix::Desktop& desktop);

// Builds every widget of the main window in table order and binds each control to its
// handler. Called once by start_shell.
void build_main_window(Shell& s);

// 1 when check4 is ticked, 0 when not.
int check4_value(const Shell& s);

// Places the count notice: "已选文件总数: N 个", or a blank notice when no file is listed.
// `skipped` unsupported files left out of dropped folders are counted after it.
void warn_str(Shell& s, std::size_t skipped = 0);
// The close request: the close warning when configs.closewarn is true, else closes at once.
// During a run it always asks, and a yes gives the run up; the window closes once it is left.
void callback(Shell& s);
// Menu entry "退出": closes the main window at once.
void quit_root(Shell& s);

// The program: start-up, the event loop, the end. Returns the exit code.
int run_program();

}  // namespace vantorel
