#pragma once

#include <vector>

#include "publish.h"
#include "publish_progress.h"

// Used only inside publish/.

namespace ferrowind {

// Adds the package's entries to the totals: every file goes into the package once more.
void CountPackage(const std::vector<FilePlan>& plans, PublishProgress& state);

// Writes the full package of a successful publish under a temporary name in its folder, then
// gives it its own name, replacing a package of that name; nothing else there is touched.
// Its unchanged entries may be copied from the package the contents were checked against.
void WritePackage(const PublishInputs& inputs, const std::vector<FilePlan>& plans, const ContentsCheck& contents,
                  ProgressTally& tally, PublishReport& report);

}  // namespace ferrowind
