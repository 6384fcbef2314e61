// The export button: the main window's side of the export run. The run itself is engine
// code (export/run.h); this file reads the controls and shows the run on the status strip.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "app/later_handlers.h"
#include "app/shell.h"
#include "export/run.h"
#include "export/ui/completion.h"

namespace vantorel {

namespace {

class WindowRunView : public RunView {
public:
    explicit WindowRunView(Shell& s) : s_(s) {}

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

    // A run that stopped after its progress or exporting notice showed: the strip says so
    // instead of going on reporting work that no longer happens.
    void notice_stopped() {
        if (!shown_) return;
        s_.strip->place_notice(QString::fromUtf8("导出已停止！"));
        s_.desktop.repaint();
    }

private:
    Shell& s_;
    bool shown_ = false;
};

}  // namespace

void result_concat_export(Shell& s) {
    if (s.run_active) return;  // a click that reached us during a run
    s.run_active = true;
    RunInputs inputs;
    inputs.entry1 = s.w.entry1->text().toStdString();
    inputs.comb2 = s.w.comb2->currentText().toStdString();
    inputs.entry3 = s.w.entry3->text().toStdString();
    inputs.check4 = check4_value(s);
    WindowRunView view(s);
    const RunOutcome outcome = result_concat_export(inputs, s.dicts, s.desktop, view);
    if (outcome != RunOutcome::Written) view.notice_stopped();
    s.run_active = false;
}

}  // namespace vantorel
