#include <cstdio>

#include "dialog_help.h"
#include "ferrowind_app.h"

int main(int argc, char* argv[])
{
    // Answered before Qt starts: a console asking for help needs no display.
    if (const auto help = ferrowind::DialogHelpRequested(argc, argv)) {
        std::fputs(help->c_str(), stdout);
        return 0;
    }
    ferrowind::CFerrowindApp app(argc, argv);
    app.InitInstance();
    return 0;
}
