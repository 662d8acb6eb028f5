/*
 * Sets a file's write time through a handle opened only to change attributes.
 */
#include "file_times.h"

#include "win32/win32.h"

namespace ferrowind::test {

bool SetExactWriteTime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    const std::wstring wide = platform::win32::LongPath(path);
    // Backup semantics let this open folders too; without FILE_FLAG_OPEN_REPARSE_POINT, a link
    // leads to its target.
    const HANDLE file = ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // 100 ns steps since 1601-01-01 UTC.
    const std::int64_t ticks = (seconds + 11644473600) * 10000000 + nanoseconds / 100;
    FILETIME time;
    // FILETIME holds the 64-bit count as two halves. The division above drops any part of a step:
    // 250 ns adds 2.
    time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks));
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    // The null pointers leave the creation and last-access times unchanged.
    const bool ok = ::SetFileTime(file, nullptr, nullptr, &time) != 0;
    ::CloseHandle(file);
    return ok;
}

}  // namespace ferrowind::test
