#pragma once

#include <string>
#include <vector>

namespace ferrowind {

// Problems of a publishing directory: its app.xml is missing (the folder is incomplete) or
// not well-formed, a temporary file of an unfinished publish is left, an archive is not as
// VerifyArchive wants it, or an archive is not named in the manifest. Empty when all is well.
// `codePage` is the one the entry names were written in.
// With `complete`, as for the release server's folder, which holds every release's archives:
// every archive app.xml names must be there too.
std::vector<std::string> VerifyPublishingDirectory(const std::string& directory,
                                                   const std::string& codePage = FERROWIND_ENTRY_CODEPAGE,
                                                   bool complete = false);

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
