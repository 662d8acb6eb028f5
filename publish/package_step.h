#pragma once

#include <string>
#include <vector>

#include "publish.h"
#include "publish_progress.h"

// Used only inside publish/.

namespace ferrowind {

// The full package's name as the program name and version spell it, before FullPackageName
// replaces the characters Windows cannot hold.
std::string SpelledPackageName(const ManifestFields& fields);

// True when `name` can be the full package's file name here and on Windows: not a device
// name such as CON, and short enough for one file name.
bool IsUsablePackageName(const std::string& name);

// Writes the full package of a successful publish under a temporary name in its folder, then
// gives it its own name, replacing a package of that name; nothing else there is touched.
// Its unchanged entries may be copied from the package the contents were checked against.
void WritePackage(const PublishInputs& inputs, const std::vector<FilePlan>& plans, const ContentsCheck& contents,
                  ProgressTally& tally, PublishReport& report);

}  // namespace ferrowind
