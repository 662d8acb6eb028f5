#pragma once

// Helpers shared by the Windows implementation; not part of the interface.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "sys_error.h"

namespace ferrowind::platform::win32 {

// UTF-8 to UTF-16; ill-formed bytes become U+FFFD.
std::wstring Widen(std::string_view utf8);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view wide);

// `path` made absolute on the text: "." and ".." resolved, separators made native.
std::wstring FullPath(std::wstring path);

// The path as the wide calls want it: absolute, backslashes, and the "\\?\" (or "\\?\UNC\")
// prefix that lifts the 260-character limit. Empty for an empty path.
std::wstring LongPath(const std::string& utf8);

// A path as a user reads it: the long-path prefix taken off again.
std::string ShortForm(std::wstring_view path);

// FILETIME (100 ns since 1601, UTC) as whole seconds since 1970, rounded down.
std::int64_t UnixSeconds(const FILETIME& time);

// The error for a Win32 error code.
SysError ErrorOf(DWORD code);

// A HANDLE closed on scope exit.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~Handle() { Reset(); }
    Handle(Handle&& o) noexcept : m_h(o.m_h) { o.m_h = INVALID_HANDLE_VALUE; }
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            Reset();
            m_h = o.m_h;
            o.m_h = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return m_h; }
    bool Valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    void Reset() {
        if (Valid()) ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }
    // Gives up the handle without closing it.
    HANDLE Release() {
        HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE m_h;
};

}  // namespace ferrowind::platform::win32
