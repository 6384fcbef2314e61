/*
 * Carries the program's questions, messages and open requests to the user and the system through
 * Qt. Boxes and choosers wait for the user before they return, and they open over a guarded
 * pointer that turns null when the window is deleted. Message texts are first prepared against bad
 * line breaks, and chosen paths go back absolute with forward slashes.
 */
#include "app/qt_desktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "kit/ui/font.h"

namespace vantorel {
namespace {

const QString kTitle = QStringLiteral("消息");

std::string absolute_slashed(const QString& path) {
    return QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdString();
}

// Chinese punctuation does not belong to the Han script, so a line can still break beside it.
bool is_han(char32_t c) { return QChar::script(c) == QChar::Script_Han; }

// A box shown during a run shows the usual pointer over it, not the run's busy cursor.
class UsualCursor {
public:
    // An arrow is pushed only over an existing override; otherwise the widgets keep their own
    // pointers. The flag makes the destructor take off just what was pushed here.
    UsualCursor() : set_(QApplication::overrideCursor() != nullptr) {
        if (set_) QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~UsualCursor() {
        if (set_) QApplication::restoreOverrideCursor();
    }
    // A copy would take the cursor off a second time.
    UsualCursor(const UsualCursor&) = delete;
    UsualCursor& operator=(const UsualCursor&) = delete;

private:
    bool set_;
};

}  // namespace

QString keep_words_together(const QString& text) {
    constexpr char32_t kWordJoiner = 0x2060;  // no line break here; draws nothing
    // Works on whole code points, so a rare character that takes two UTF-16 units counts as one.
    const QList<uint> chars = text.toUcs4();
    QList<uint> out;
    out.reserve(chars.size() * 2);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        // The joiner goes only between two Han characters: 打开abc文件 gets one inside 打开 and one
        // inside 文件, so 7 characters become 9.
        if (i > 0 && is_han(chars[i - 1]) && is_han(chars[i])) out.push_back(kWordJoiner);
        out.push_back(chars[i]);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
}

void QtDesktop::error_box(const std::string& text) {
    const UsualCursor cursor;
    QMessageBox box(QMessageBox::Critical, kTitle, keep_words_together(QString::fromStdString(text)), QMessageBox::NoButton,
                    parent_);
    box.setFont(kestrix::ui_font(10));
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}

bool QtDesktop::ask_yes_no(const std::string& text) {
    const UsualCursor cursor;
    QMessageBox box(QMessageBox::Question, kTitle, keep_words_together(QString::fromStdString(text)), QMessageBox::NoButton,
                    parent_);
    box.setFont(kestrix::ui_font(10));
    QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Escape or closing the box counts as no, while Enter takes the default, yes.
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

std::vector<std::string> QtDesktop::choose_files() {
    std::vector<std::string> paths;
    for (const QString& p : QFileDialog::getOpenFileNames(parent_)) paths.push_back(absolute_slashed(p));
    return paths;
}

std::string QtDesktop::choose_folder() {
    const QString dir = QFileDialog::getExistingDirectory(parent_);
    // A cancelled chooser gives an empty text, which is passed on as it is and not made absolute.
    return dir.isEmpty() ? std::string() : absolute_slashed(dir);
}

bool QtDesktop::open_file(const std::string& path) {
    // fromLocalFile keeps characters such as # and % as part of the path, where parsing the text
    // as an address would give them a meaning.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool QtDesktop::open_folder(const std::string& path) { return open_file(path); }

bool QtDesktop::open_url(const std::string& url) {
    // Parsed in the same strict mode as in onlinedoc_address, so both read the text alike.
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void QtDesktop::repaint() {
    if (parent_) parent_->repaint();
    // Keys and clicks are not lost: they stay queued until events are next handled without this
    // flag.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace vantorel
