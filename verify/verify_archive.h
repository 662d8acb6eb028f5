#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "release_manifest.h"
#include "verify_finding.h"

namespace ferrowind {

struct VerifyOptions {
    std::string codePage = FERROWIND_ENTRY_CODEPAGE;  // the one the entry names were written in
    // As for the release server's folder, which holds every release's archives: every archive
    // app.xml names must be there too, holding the build of the time app.xml records for it
    // (see CompareBuildTime).
    bool complete = false;
    // Each archive app.xml names that is in the folder must hold the file of its entry's name
    // in this folder, with its size and CRC-32; every file here must go into an archive
    // app.xml names, and each archive it names must have a file here. Empty: not checked.
    std::string strSourceDir = {};
    std::vector<std::string> excludePatterns = {};  // source files left out of the release
    // app.xml and each archive are read once more for the report's sizes and CRC-32s (files).
    bool measure = false;
};

// A file a check read, with its size and CRC-32 as they are on disk.
struct VerifiedFile {
    std::string strName;
    std::uint64_t nSize = 0;
    std::uint32_t nCrc = 0;
};

// What a check found: problems make the folder or file unfit to ship; notes are said, and
// change nothing.
struct VerifyReport {
    bool missing = false;  // the folder to check does not exist
    std::vector<VerifyFinding> problems;
    std::vector<VerifyFinding> notes;
    // app.xml and every archive of the folder that is a file of its own (no link), in listing
    // order after app.xml; a full package alone.
    std::vector<VerifiedFile> files = {};  // only when the options ask to measure
    bool Ok() const { return !missing && problems.empty(); }
};

// Checks a publishing directory: its app.xml is missing (the folder is incomplete) or not
// well-formed, or names an archive by anything but a plain file name (looked up nowhere), a
// temporary file of an unfinished publish is left, or an archive is not as VerifyArchive
// wants it (a link, folder or fifo under a name ending in ".zip" among them); a missing or
// unsound app.xml is the first problem. Where app.xml is sound, an archive it does not name is
// a note: left from an earlier release on a server's folder, which is uploaded to by adding. A folder that does not exist
// is `missing`, with one problem saying so. Paths in the findings use the system's separators.
VerifyReport VerifyPublishingDirectory(const std::string& directory, const VerifyOptions& options = {});

// The size and CRC-32 of the file at `path`, under its own name; nothing when it is not a file
// of its own (a link, a folder, a fifo) or cannot be read.
std::optional<VerifiedFile> MeasuredFile(const std::string& path);

// `path` as the findings write it: in the system's separators, none closing it.
std::string VerifiedPath(const std::string& path);

// How the build an archive's entry holds stands to the one app.xml names by `createTime`.
enum class BuildTime { Same, Older, Newer, Unknown };

// Compares an entry's DOS time and date, and the modification time of its extended timestamp
// when it has one (`unixTime`), with `createTime`. Both the DOS time and createtime are the
// publishing machine's local time; the extended timestamp, the local time less the standard
// offset, which is a whole number of minutes, gives the second that DOS time rounds to two.
// A difference of exactly `summerShift` seconds either way is the same file's time taken in
// summer time and in standard time (the archive packed in one season, app.xml written in the
// other: a file whose time string became earlier counts as unchanged and keeps its archive),
// so it is Same; no other difference is. Unknown when `createTime` is no time, as for a file
// time outside years 100 to 9999.
BuildTime CompareBuildTime(const std::string& createTime, std::uint16_t dosTime, std::uint16_t dosDate,
                           std::optional<std::uint32_t> unixTime, std::int64_t summerShift);

// CompareBuildTime with the shift between standard and summer time of the zone of the
// machine that verifies (platform::SummerTimeShift): none where the zone has no summer time.
// The zone is read on each call; a caller comparing many entries reads the shift once.
BuildTime CompareBuildTime(const std::string& createTime, std::uint16_t dosTime, std::uint16_t dosDate,
                           std::optional<std::uint32_t> unixTime);

// Problems of one archive file, each naming the file: no regular file of its own (a link is
// never followed, a fifo or device never opened), not a well-formed one-entry archive of our
// layout whose data inflates to the recorded size and CRC (inflating stops a byte past it),
// or an entry whose name up to its last "." is not the archive's name up to ".zip".
std::vector<VerifyFinding> VerifyArchive(const std::string& path,
                                         const std::string& codePage = FERROWIND_ENTRY_CODEPAGE);

// Problems of a full package, each naming the file: no regular file of its own, an unreadable
// central directory, an entry whose data does not inflate to its recorded size and CRC, a name Windows cannot hold as a
// file name, or two names Windows would take for one.
std::vector<VerifyFinding> VerifyFullPackage(const std::string& path,
                                             const std::string& codePage = FERROWIND_ENTRY_CODEPAGE);

// Problems of the server's copy `path` of the archive app.xml's `entry` names, as
// VerifyPublishingDirectory with `complete` finds them: VerifyArchive's, and a build older or
// newer than the entry's createtime.
std::vector<VerifyFinding> VerifyArchiveOfRelease(const std::string& path, const CZipFileInfo& entry,
                                                  const std::string& codePage = FERROWIND_ENTRY_CODEPAGE);

}  // namespace ferrowind
