// ferrowind.exe: the publisher form as a native Windows dialog.

#include <windows.h>
#include <commctrl.h>

#include "publisher_dialog.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);  // registers the progress bar class; the result is not needed

    ferrowind::win32::RunPublisherDialog(instance);
    return 0;  // nothing is saved; closing the form ends the program
}
