#include "ferrowind_app.h"

int main(int argc, char* argv[])
{
    ferrowind::CFerrowindApp app(argc, argv);
    app.InitInstance();
    return 0;
}
