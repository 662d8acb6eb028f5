#pragma once

#include <QApplication>

namespace ferrowind {

// The application object: sets up Qt with the tool's name and icon, stores no settings.
class CFerrowindApp {
public:
    CFerrowindApp(int& argc, char** argv);

    // Runs the publisher dialog modally; always false, so the program ends when it closes.
    bool InitInstance();

private:
    QApplication m_app;
};

}  // namespace ferrowind
