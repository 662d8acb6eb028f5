#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "publish_plan.h"
#include "publish_report.h"

// Used only inside publish/.

namespace ferrowind {

// What the caller is told of one publish, from whichever thread did the work, one call at a
// time, in source files and their bytes, each file counted once: a new or changed file by its
// archive, an unchanged one by its full-package entry (a packed file's entry is a copy of its
// archive's data).
class ProgressTally {
public:
    ProgressTally(const ProgressCallback& onProgress, const FileCallback& onFileDone)
        : progress(onProgress), fileDone(onFileDone) {}

    // Counts the plans into the totals, the unchanged ones only when a package is written.
    void Plan(const std::vector<FilePlan>& plans, bool package);
    // Adds `bytes` of the plan's archive (at most what is left of its size); `finished` counts
    // the file and the rest of its bytes. Called with `mutex` held.
    void AddArchive(std::size_t plan, std::uint64_t bytes, bool finished);
    // Counts the plan's package entry when that is what counts the file. Called with `mutex` held.
    void AddPackageEntry(std::size_t plan);
    // Tells the caller the state, with `mutex` held.
    void Tell() const
    {
        if (progress)
            progress(state);
    }

    const ProgressCallback& progress;
    const FileCallback& fileDone;
    PublishProgress state;
    std::mutex mutex;

private:
    enum class CountedBy : unsigned char { Nothing, Archive, PackageEntry };
    struct FileTally {
        std::uint64_t nSize = 0;
        std::uint64_t nBytesDone = 0;
        CountedBy by = CountedBy::Nothing;
        bool done = false;
    };
    void Add(std::size_t plan, CountedBy by, std::uint64_t bytes, bool finished);
    std::vector<FileTally> m_files;
};

}  // namespace ferrowind
