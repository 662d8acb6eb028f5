#include "ferrowind_app.h"

#include "publisher_dialog.h"
#include "tool_directory.h"

namespace ferrowind {

CFerrowindApp::CFerrowindApp(int& argc, char** argv) : m_app(argc, argv)
{
    QApplication::setApplicationName(QStringLiteral("Ferrowind"));
    QApplication::setWindowIcon(FerrowindIcon());
}

bool CFerrowindApp::InitInstance()
{
    CFerrowindDlg dlg(GetToolDirectory());
    dlg.exec();
    return false;
}

}  // namespace ferrowind
