/*
 * Picks the first installed family from a fixed list, or the application's own font family if none
 * is found, and builds fonts from it.
 */
#include "kit/ui/font.h"

#include <QApplication>
#include <QFontDatabase>

namespace kestrix {

QString ui_font_family() {
    // Determined on the first call and then kept, so fonts installed later go unnoticed.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* name : {"Microsoft YaHei", "Noto Sans CJK SC", "Source Han Sans SC",
                                 "WenQuanYi Micro Hei", "WenQuanYi Zen Hei"}) {
            if (installed.contains(QString::fromUtf8(name), Qt::CaseInsensitive))
                return QString::fromUtf8(name);
        }
        return QApplication::font().family();
    }();
    return family;
}

QFont ui_font(int point_size, bool bold) {
    QFont font(ui_font_family());
    font.setPointSize(point_size);
    font.setBold(bold);
    return font;
}

}  // namespace kestrix
