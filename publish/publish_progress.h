#pragma once

#include <mutex>

#include "publish_report.h"

// Used only inside publish/.

namespace ferrowind {

// What the caller is told of one publish, from whichever thread did the work, one call at a
// time: the files packed, then the full package's entries.
struct ProgressTally {
    ProgressTally(const ProgressCallback& onProgress, const FileCallback& onFileDone)
        : progress(onProgress), fileDone(onFileDone) {}

    const ProgressCallback& progress;
    const FileCallback& fileDone;
    PublishProgress state;
    std::mutex mutex;
};

}  // namespace ferrowind
