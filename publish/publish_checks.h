#pragma once

#include <optional>

#include "publish.h"

// The checks a publish makes before it touches anything; CheckPublish and SelectSources are
// declared in publish.h. Used only inside publish/.

namespace ferrowind {

// True when the full-package folder is given and exists: a form filled with TOOLDIR/zip must
// not stop a publish where no one made that folder.
bool HasPackageFolder(const PublishInputs& in);

// The package only when its folder exists and its name can be a file name on Windows.
bool WritesPackage(const PublishInputs& in);

// What the user must hear of the package's name, when a package folder exists: the characters
// replaced in it (PackageNameReplaced), or a name no file can have (PackageNameUnusable).
std::optional<Warning> PackageNameWarning(const PublishInputs& in);

// A refusal when `dir` is a release server's folder, which only an upload writes (its mark
// or the app.xml.previous an upload keeps is there).
std::optional<Refusal> CheckNoServerFolder(PublishField field, const std::string& dir);

}  // namespace ferrowind
