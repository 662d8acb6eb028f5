#include "ferrowind_app.h"

#include <QFileDialog>
#include <QSettings>

#include "dialog_texts.h"
#include "publisher_dialog.h"
#include "qt_translations.h"
#include "startup_tool_directory.h"

namespace ferrowind {

CFerrowindApp::CFerrowindApp(int& argc, char** argv) : m_app(argc, argv)
{
    QApplication::setApplicationName(QStringLiteral("Ferrowind"));
    QApplication::setWindowIcon(FerrowindIcon());
    // Qt's own buttons (是, 否, 确定) and the folder chooser in the language of the dialog's texts.
    InstallQtTranslations(m_app);
}

bool CFerrowindApp::InitInstance()
{
    // Installed programs live apart from their data: the tool directory is found or asked for,
    // and the one chosen is kept for the next start.
    // Named apart from a tool directory's ferrowind.ini, which holds the release's settings.
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Ferrowind"),
                       QStringLiteral("dialog"));
    const auto toolDir = StartupToolDirectory(QApplication::arguments(), settings, [] {
        return QFileDialog::getExistingDirectory(nullptr, QString::fromStdString(DialogText(DialogTextId::ChooseToolDirectory)));
    });
    if (!toolDir)
        return false;  // the user chose none: nothing to work on
    CFerrowindDlg dlg(*toolDir);
    dlg.exec();
    return false;
}

}  // namespace ferrowind
