#pragma once

// What the checks of archives, packages and publishing folders share: little-endian fields,
// the names of archives and the time of a one-entry archive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file.h"
#include "verify_finding.h"
#include "zip_directory.h"

namespace ferrowind::verify {

inline std::uint32_t Get16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}

inline std::uint32_t Get32(const std::string& b, std::size_t at)
{
    return Get16(b, at) | Get16(b, at + 2) << 16;
}

// The name ends in ".zip", in any case.
bool EndsWithZip(std::string_view name);

// The last component of `path`.
std::string_view NameOf(std::string_view path);

// The one entry of an archive, as its headers give it.
struct ArchiveEntry {
    std::string name;  // as stored, in the archive's code page
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::optional<std::uint32_t> unixTime;  // the extended timestamp's modification time
};

// The problem of what lies at `path` when it is anything but a regular file of its own: a
// link (dangling or not), a folder, a fifo, socket or device, none of which a check opens.
// Nothing for a regular file, or when nothing is there.
std::optional<VerifyFinding> NotRegularFileProblem(const std::string& path);

// `path` opened for reading when it is a regular file, never through a link nor waiting on
// a fifo.
std::optional<platform::File> OpenArchive(const std::string& path, platform::SysError* error = nullptr);

// Nothing when `path` is not a readable one-entry archive, which VerifyArchive reports.
std::optional<ArchiveEntry> ReadArchiveEntry(const std::string& path);

// The second of the minute of an entry's local time, from its extended timestamp: the local
// time less the standard offset, a whole number of minutes. Nothing when the timestamp is
// missing, stands for a time before 1970 it cannot hold (0xFFFFFFFF), or disagrees with the
// DOS time, which holds the second rounded down to two.
std::optional<std::int64_t> ExactSecond(std::uint16_t dosTime, std::optional<std::uint32_t> unixTime);

}  // namespace ferrowind::verify
