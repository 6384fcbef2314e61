// The interface font: "Microsoft YaHei" where installed, otherwise a CJK font found on the
// system (Noto Sans CJK SC, Source Han Sans SC, WenQuanYi), otherwise the toolkit's default.
#pragma once

#include <QFont>
#include <QString>

namespace kestrix {

QString ui_font_family();
QFont ui_font(int point_size, bool bold = false);

}  // namespace kestrix
