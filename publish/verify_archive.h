#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ferrowind {

// Problems of a publishing directory: its app.xml is missing (the folder is incomplete) or
// not well-formed, a temporary file of an unfinished publish is left, an archive is not as
// VerifyArchive wants it, or an archive is not named in the manifest. Empty when all is well.
// `codePage` is the one the entry names were written in.
// With `complete`, as for the release server's folder, which holds every release's archives:
// every archive app.xml names must be there too, holding the build of the time app.xml
// records for it (see CompareBuildTime).
std::vector<std::string> VerifyPublishingDirectory(const std::string& directory,
                                                   const std::string& codePage = FERROWIND_ENTRY_CODEPAGE,
                                                   bool complete = false);

// How the build an archive's entry holds stands to the one app.xml names by `createTime`.
enum class BuildTime { Same, Older, Newer, Unknown };

// Compares an entry's DOS time and date, and the modification time of its extended timestamp
// when it has one (`unixTime`), with `createTime`. Both the DOS time and createtime are the
// publishing machine's local time, so the verifying machine's zone plays no part; the
// extended timestamp, the local time less the standard offset, which is a whole number of
// minutes, gives the second that DOS time rounds to two. A difference of exactly half an hour,
// an hour or two hours either way is the same file's time taken in summer time and in
// standard time (the archive packed in one season, app.xml written in the other: a file
// whose time string became earlier counts as unchanged and keeps its archive), so it is
// Same. Unknown when `createTime` is no time, as for a file time outside years 100 to 9999.
BuildTime CompareBuildTime(const std::string& createTime, std::uint16_t dosTime, std::uint16_t dosDate,
                           std::optional<std::uint32_t> unixTime);

// Problems of one archive file, each a line naming the file: not a well-formed one-entry
// archive of our layout whose data inflates to the recorded size and CRC, or an entry whose
// name up to its last "." is not the archive's name up to ".zip".
std::vector<std::string> VerifyArchive(const std::string& path,
                                       const std::string& codePage = FERROWIND_ENTRY_CODEPAGE);

// Problems of a full package, each a line naming the file: an unreadable central directory,
// an entry whose data does not inflate to its recorded size and CRC, a name Windows cannot
// hold as a file name, or two names Windows would take for one.
std::vector<std::string> VerifyFullPackage(const std::string& path,
                                           const std::string& codePage = FERROWIND_ENTRY_CODEPAGE);

}  // namespace ferrowind
