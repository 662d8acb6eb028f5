#pragma once

class QCoreApplication;

namespace ferrowind {

// Installs Qt's own Simplified Chinese texts (standard buttons, standard dialogs) into `app`,
// from Qt's translations folder, so they speak the dialogs' language whatever the system's
// locale. False when Qt's translations are not installed: Qt's English texts stay.
bool InstallQtTranslations(QCoreApplication& app);

}  // namespace ferrowind
