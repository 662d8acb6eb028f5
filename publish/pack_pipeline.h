#pragma once

#include <vector>

#include "publish.h"
#include "publish_progress.h"

// Used only inside publish/.

namespace ferrowind {

// Packs every new or changed file of `plans` into the test directory and copies it into the
// product directory, each archive under a temporary name until it is complete; the unchanged
// files are counted. The results go into the report in listing order. The caller has already
// added to the totals whatever else the run counts (the package's entries).
void PackFiles(const PublishInputs& inputs, const std::vector<FilePlan>& plans, ProgressTally& tally,
               PublishReport& report);

}  // namespace ferrowind
