#pragma once

#include <QApplication>

namespace ferrowind {

// The application object: sets up Qt with the tool's name and icon; the one setting it keeps
// is the tool directory chosen last, where none was given or found.
class CFerrowindApp {
public:
    CFerrowindApp(int& argc, char** argv);

    // Runs the publisher dialog modally; always false, so the program ends when it closes.
    bool InitInstance();

private:
    QApplication m_app;
};

}  // namespace ferrowind
