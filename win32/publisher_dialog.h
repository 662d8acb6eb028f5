#pragma once

#include <windows.h>

#include <string>

namespace ferrowind::win32 {

// Runs the publisher form (dialog 102) on `toolDir` modally and returns once it has closed: by
// OK, Cancel, Enter, Escape or the title bar, after any running publish has ended.
INT_PTR RunPublisherDialog(HINSTANCE instance, const std::string& toolDir);

}  // namespace ferrowind::win32
