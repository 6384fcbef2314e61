/*
 * Sets the Chinese locale, then tries each folder in turn and stops at the first translation that
 * loads, so the program's own copy wins over Qt's.
 */
#include "app/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace vantorel {

QString install_qt_translation() {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // installTranslator keeps only the pointer, so the application is made the parent and the
    // translator outlives this call.
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folders[] = {QCoreApplication::applicationDirPath(),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        if (folder.isEmpty() || !translator->load(kQtTranslation, folder)) continue;
        QCoreApplication::installTranslator(translator);
        return QDir(folder).filePath(kQtTranslation + QStringLiteral(".qm"));
    }
    delete translator;
    std::fprintf(stderr, "vantorel：找不到 Qt 的中文翻译文件 %s.qm，对话框的部分文字将显示为英文\n",
                 qPrintable(kQtTranslation));
    return {};
}

}  // namespace vantorel
