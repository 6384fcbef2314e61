// The export button: the main window's side of the export run. The run itself is engine
// code (export/run.h); this file reads the controls and shows the run on the status strip.
//
// The run holds the interface thread; its loops beat (table/heartbeat.h) and the window takes
// its messages on every beat, user input left for later, so it repaints, moves and minimises
// during a long file. A moving mark inside the strip and a busy cursor show that work goes on.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include "app/later_handlers.h"
#include "app/shell.h"
#include "export/run.h"
#include "export/ui/completion.h"
#include "kit/ui/exe_funcs.h"
#include "kit/ui/place.h"

namespace vantorel {

namespace {

class WindowRunView : public RunView {
public:
    explicit WindowRunView(Shell& s) : s_(s) {}
    ~WindowRunView() override {
        delete mark_.data();
        if (busy_) QApplication::restoreOverrideCursor();
    }

    void progress(std::size_t total, std::size_t done) override {
        const QString text = QString::fromUtf8("文件总数:%1 已完成:%2").arg(total).arg(done);
        s_.strip->place_notice(text, StatusStrip::kGrey);
        s_.strip->place_notice(text, StatusStrip::kGreen, progress_green_width(total, done));
        shown_ = true;
        s_.desktop.repaint();
    }
    void notice_exporting() override {
        s_.strip->place_notice(QString::fromUtf8("正在导出 请稍等....."), StatusStrip::kGreen);
        shown_ = true;
        s_.desktop.repaint();
    }
    void export_root1() override { vantorel::export_root1(s_.w.root, s_.dicts, s_.desktop); }
    void notice_success() override {
        s_.strip->place_notice(QString::fromUtf8("导出成功！"), StatusStrip::kGreen);
        s_.desktop.repaint();
    }
    void tick() override {
        if (!busy_) {
            QApplication::setOverrideCursor(Qt::BusyCursor);
            busy_ = true;
        }
        move_mark();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    // A run that stopped after its progress or exporting notice showed: the strip says so
    // instead of going on reporting work that no longer happens.
    void notice_stopped() {
        delete mark_.data();
        if (!shown_) return;
        s_.strip->place_notice(QString::fromUtf8("导出已停止！"));
        s_.desktop.repaint();
    }

private:
    // A short bar that runs along the bottom of the strip, one step a beat.
    void move_mark() {
        if (!s_.w.area) return;
        constexpr int kMarkWidth = 28, kMarkHeight = 3, kStep = 7;
        if (!mark_) {
            mark_ = new QWidget(s_.w.area);
            mark_->setAutoFillBackground(true);
            QPalette pal = mark_->palette();
            pal.setColor(QPalette::Window, QColor(0x00, 0x80, 0x00));
            mark_->setPalette(pal);
            mark_->show();
        }
        offset_ = (offset_ + kStep) % (StatusStrip::kWidth - kMarkWidth + kStep);
        kestrix::place(mark_, s_.w.area,
                       {.x = offset_, .relx = StatusStrip::kRelx, .y = StatusStrip::kTop + StatusStrip::kHeight - kMarkHeight,
                        .width = kMarkWidth, .height = kMarkHeight});
        mark_->raise();
    }

    Shell& s_;
    bool shown_ = false;
    bool busy_ = false;
    QPointer<QWidget> mark_;
    int offset_ = 0;
};

}  // namespace

void result_concat_export(Shell& s) {
    if (s.run_active) return;  // a click that reached us during a run
    s.run_active = true;
    s.leave_after_run = false;
    RunInputs inputs;
    inputs.entry1 = s.w.entry1->text().toStdString();
    inputs.comb2 = s.w.comb2->currentText().toStdString();
    inputs.entry3 = s.w.entry3->text().toStdString();
    inputs.check4 = check4_value(s);
    RunOutcome outcome;
    {
        WindowRunView view(s);
        outcome = result_concat_export(inputs, s.dicts, s.desktop, view);
        if (outcome != RunOutcome::Written && outcome != RunOutcome::Abandoned) view.notice_stopped();
    }
    s.run_active = false;
    // The user closed the window during the run and said yes: it closes now.
    if (s.leave_after_run && s.w.root) kestrix::exe_funcs::destroy_window(s.w.root);
}

}  // namespace vantorel
