#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ferrowind {

// The name an archive of a publish has in its folder until it is complete: never a name a
// finished archive or app.xml could have, nor one another running process uses (its id is
// in it).
std::string TemporaryArchiveName(std::size_t index);

// A path in `folder` for the full package until it is complete, under a name of this
// process's that nothing has now, not even a link; a name taken meanwhile makes its
// creation fail (files are created new), never write through what is there.
std::string FreePackageTemporaryPath(const std::string& folder);

// A path in `folder` for a file an upload copies there, until it is read back and renamed;
// free as FreePackageTemporaryPath's, and a temporary name as IsTemporaryName knows them.
std::string FreeUploadTemporaryPath(const std::string& folder);

// The file whose lock a publish holds in each folder it works in; it stays between runs.
inline constexpr std::string_view kLockFileName = "ferrowind.lock";

// The file an upload leaves in every server folder it writes to: a publish refuses to clear a
// folder holding it. It stays; deleting it by hand gives the folder back to publishing.
inline constexpr std::string_view kServerMarkName = "ferrowind.server";

// The name an upload keeps the destination's replaced app.xml under, beside it: a publish
// refuses to clear a folder holding it, as one holding the server-folder mark.
inline constexpr const char* kUploadPreviousAppXml = "app.xml.previous";

// The process id in `name` when it is exactly a name FreeUploadTemporaryPath gives
// ("~ferrowind-PID-upload-N.tmp", decimal digits only); nothing for any other name.
std::optional<unsigned long> UploadTemporaryProcess(std::string_view name);

// True for app.xml and for a name its replacement is written under: the entries a clearing
// removes first, so that a folder it stops in never looks complete.
bool IsManifestName(std::string_view name);

// True for a name a publish gives a file while writing it (an archive, or app.xml's
// replacement): a folder holding one was left by a publish that did not finish.
bool IsTemporaryName(std::string_view name);

}  // namespace ferrowind
