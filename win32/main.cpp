// ferrowind.exe: the publisher form as a native Windows dialog.

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <optional>
#include <string>

#include "dialog_core.h"
#include "publisher_dialog.h"
#include "wide_text.h"

namespace {

// The one argument, a tool directory, when the command line gives one.
std::optional<std::string> ToolDirArgument()
{
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args)
        return std::nullopt;
    std::optional<std::string> argument;
    if (count > 1 && args[1][0] != L'\0')
        argument = ferrowind::win32::Narrow(args[1]);
    LocalFree(args);
    return argument;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);  // registers the progress bar class; the result is not needed

    const std::optional<std::string> argument = ToolDirArgument();
    ferrowind::win32::RunPublisherDialog(instance, ferrowind::win32::ToolDirectory(argument ? &*argument : nullptr));
    return 0;  // nothing is saved; closing the form ends the program
}
