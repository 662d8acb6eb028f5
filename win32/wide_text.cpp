/*
 * Converts between UTF-8 strings and the UTF-16 that wide Win32 calls take; the ANSI and window
 * helpers build on the same conversions.
 */
#include "wide_text.h"

#include <climits>

namespace ferrowind::win32 {

std::wstring Widen(std::string_view utf8)
{
    // The API takes an int length and fails on zero, so such input returns empty here.
    if (utf8.empty() || utf8.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(utf8.size());
    // A null buffer only measures; the explicit length leaves out a terminator, so two-byte "é"
    // needs 1 unit.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
    return wide;
}

std::string Narrow(std::wstring_view utf16)
{
    if (utf16.empty() || utf16.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(utf16.size());
    const int needed =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

std::string FromAnsi(std::string_view text)
{
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), needed);
    // Win32 converts code pages only to or from UTF-16, hence two steps.
    return Narrow(wide);
}

std::string WindowTextUtf8(HWND window)
{
    // The extra unit holds the terminator: "abc" gets 4 units, 3 are copied, and the resize drops
    // the last.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return Narrow(text);
}

void SetWindowTextUtf8(HWND window, std::string_view utf8)
{
    // The temporary string lives until the call returns; an embedded NUL ends the text early.
    SetWindowTextW(window, Widen(utf8).c_str());
}

}  // namespace ferrowind::win32
