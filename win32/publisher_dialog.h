#pragma once

#include <windows.h>

namespace ferrowind::win32 {

// Runs the publisher form (dialog 102) modally and returns once it has closed: by OK,
// Cancel, Enter, Escape or the title bar, after any running publish has ended.
INT_PTR RunPublisherDialog(HINSTANCE instance);

}  // namespace ferrowind::win32
