// Qt's own texts (file and folder dialogs, standard buttons, context menus) in Simplified
// Chinese.
#pragma once

#include <QString>

namespace vantorel {

// The name of Qt's Simplified Chinese translation file, shipped beside the program.
inline const QString kQtTranslation = QStringLiteral("qtbase_zh_CN");

// Loads Qt's Simplified Chinese translation, first from the program's own folder, else from
// Qt's translations folder, and installs it in the application; sets the default locale to
// Simplified Chinese. Returns the file it loaded, or an empty text when none could be found
// (Qt's texts then stay as they are). Call it once, after the application object exists.
QString install_qt_translation();

}  // namespace vantorel
