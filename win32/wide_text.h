#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace ferrowind::win32 {

// UTF-8 to UTF-16 for Win32 calls; malformed bytes become U+FFFD.
std::wstring Widen(std::string_view utf8);

// UTF-16 from Win32 back to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);

// Text in the system's ANSI code page (the runtime's error messages) as UTF-8.
std::string FromAnsi(std::string_view text);

// The whole text of a window or control, as UTF-8.
std::string WindowTextUtf8(HWND window);

// Replaces the text of a window or control.
void SetWindowTextUtf8(HWND window, std::string_view utf8);

}  // namespace ferrowind::win32
