#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ferrowind {

// One file lying directly in a listed directory.
struct CLocalFileInfo {
    std::string m_strFileName;       // name with extension, no directory part
    std::string m_strLastWriteTime;  // time string of the last write, or "Invalid DateTime"
    std::string m_strFilePath;       // absolute directory + "/" + name
    std::string m_strFileTitle;      // name before its last "."; the whole name without one
    std::uint64_t m_nFileSize = 0;   // size as the listing saw it (for scheduling and progress)

    bool operator==(const CLocalFileInfo&) const = default;
};

// Files directly in `directory` (subdirectories and links to them skipped), sorted like
// NTFS lists them. Never fails: a directory that cannot be listed gives an empty list.
std::vector<CLocalFileInfo> ListFiles(const std::string& directory);

// The text a time string stands for when it cannot be represented.
inline constexpr const char* kInvalidDateTime = "Invalid DateTime";

// UTC seconds since 1970 shifted by the UTC offset in force now, written as
// "%Y-%m-%d %H:%M:%S"; "Invalid DateTime" outside years 100 to 9999.
std::string TimeString(std::int64_t utcSeconds);

// Reads a time string back as a local calendar time, giving seconds on a proleptic
// Gregorian scale that compare as points in time; nothing when the text is no date.
std::optional<std::int64_t> ParseTimeString(const std::string& text);

}  // namespace ferrowind
