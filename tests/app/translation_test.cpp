// Qt's own texts in Simplified Chinese: the translation file ships beside the program and is
// loaded, so Qt's widget file dialog speaks Chinese.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include "app/translation.h"

namespace {

// The translation must be installed before the dialog exists, so that the dialog's texts are
// looked up with it in place.
TEST(QtTranslation, ShippedBesideTheProgramAndLoaded) {
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(VANTOREL_BINARY_DIR "/app/qtbase_zh_CN.qm")))
        << "the build copies Qt's translation next to the program";

    const QString loaded = vantorel::install_qt_translation();
    ASSERT_FALSE(loaded.isEmpty());
    EXPECT_TRUE(loaded.endsWith(QStringLiteral("qtbase_zh_CN.qm"))) << loaded.toStdString();

    QFileDialog dialog;
    // The platform's own dialog has no Qt child widgets for findChildren to read, so the widget
    // version is forced.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList texts;
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) texts << b->text();
    for (QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text();
    const QString all = texts.join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(QStringLiteral("取消"))) << all.toStdString();
    // One translated button would satisfy the check above; the English words must be gone as well.
    // A mnemonic such as "&Cancel" still contains "Cancel" and is caught.
    EXPECT_FALSE(all.contains(QStringLiteral("Cancel"))) << all.toStdString();
    EXPECT_FALSE(all.contains(QStringLiteral("Look in"))) << all.toStdString();
}

}  // namespace
