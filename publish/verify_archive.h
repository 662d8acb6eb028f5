#pragma once

#include <string>
#include <vector>

namespace ferrowind {

// Problems of a publishing directory: its app.xml is missing, an archive is not a
// well-formed one-entry archive of our layout whose data inflates to the recorded size
// and CRC, or an archive is not named in the manifest. Empty when all is well.
std::vector<std::string> VerifyPublishingDirectory(const std::string& directory);

// Problems of one archive file, each a line naming the file.
std::vector<std::string> VerifyArchive(const std::string& path);

}  // namespace ferrowind
