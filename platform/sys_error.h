#pragma once

#include <string>

namespace ferrowind::platform {

// A failed operating-system call: the system's own error number (errno, or GetLastError on
// Windows) and its text. Callers put the path and what they were doing in front of it.
struct SysError {
    int code = 0;
    std::string message;

    // True when the failure means that the path (or one of its folders) does not exist.
    bool NotFound() const;
};

// Fills `*error`, when given, from the last error of the calling thread.
void SetLastSysError(SysError* error);

// Fills `*error`, when given, from a known error number.
void SetSysError(SysError* error, int code);

}  // namespace ferrowind::platform
