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
    std::uint64_t m_nFileSize = 0;   // size as the listing saw it, a link's its target's
    std::int64_t m_nLastWriteTime = 0;  // UTC seconds of the last write a read of it should find

    bool operator==(const CLocalFileInfo&) const = default;
};

// Files directly in `directory` (subdirectories and links to them skipped), sorted like
// NTFS lists them. Never fails: a directory that cannot be listed gives an empty list.
std::vector<CLocalFileInfo> ListFiles(const std::string& directory);

// The same listing; the names of the subdirectories it skipped (links to them included) are
// put into `skippedFolders`, and those of fifos, sockets and devices into `skippedOthers`,
// each in the same order, so nothing is left out without a word.
std::vector<CLocalFileInfo> ListFiles(const std::string& directory, std::vector<std::string>* skippedFolders,
                                      std::vector<std::string>* skippedOthers = nullptr);

// The text a time string stands for when it cannot be represented.
inline constexpr const char* kInvalidDateTime = "Invalid DateTime";

// UTC seconds since 1970 shifted by the UTC offset in force now, written as
// "%Y-%m-%d %H:%M:%S"; "Invalid DateTime" outside years 100 to 9999.
std::string TimeString(std::int64_t utcSeconds);

// The same with a given offset (seconds east of UTC), so one listing uses one offset.
std::string TimeString(std::int64_t utcSeconds, std::int64_t offsetSeconds);

// Seconds east of UTC in force now in the process's time zone (TZ re-read), daylight
// saving included when in force now; nothing when the local time cannot be determined.
std::optional<std::int64_t> UtcOffsetNow();

// Reads a time string back as a local calendar time, giving seconds on a proleptic
// Gregorian scale that compare as points in time; nothing when the text is no date.
// Accepted: "Y-M-D H:MM:SS", "Y-M-D H:MM", "Y-M-D" ("-" or "/" throughout the date), a
// 4-digit year 100..9999, 1-2 digit month, day and hour, surrounding spaces; nothing else.
// The scale counts from 1970-01-01 00:00:00, so ParseTimeString(TimeString(t, o)) == t + o.
std::optional<std::int64_t> ParseTimeString(const std::string& text);

}  // namespace ferrowind
