/*
 * Turns events on planned files into the totals shown to the caller. Plan must come first: it
 * sizes m_files in step with the plans, so one index serves both, and it fixes which event counts
 * a file. Archive and package calls then meet in Add, which drops an event of the other kind.
 */
#include "publish_progress.h"

#include <algorithm>

namespace ferrowind {

void ProgressTally::Plan(const std::vector<FilePlan>& plans, bool package)
{
    m_files.assign(plans.size(), {});
    for (std::size_t i = 0; i < plans.size(); ++i) {
        FileTally& f = m_files[i];
        f.nSize = plans[i].file.m_nFileSize;
        f.by = plans[i].decision != FileDecision::Unchanged ? CountedBy::Archive
               : package                                    ? CountedBy::PackageEntry
                                                            : CountedBy::Nothing;
        if (f.by == CountedBy::Nothing)
            continue;
        ++state.nFilesTotal;
        state.nBytesTotal += f.nSize;
    }
}

void ProgressTally::AddArchive(std::size_t plan, std::uint64_t bytes, bool finished)
{
    Add(plan, CountedBy::Archive, bytes, finished);
}

void ProgressTally::AddPackageEntry(std::size_t plan)
{
    Add(plan, CountedBy::PackageEntry, 0, true);
}

void ProgressTally::Add(std::size_t plan, CountedBy by, std::uint64_t bytes, bool finished)
{
    // A second finish of the same file ends here, as does a call made before Plan.
    if (plan >= m_files.size() || m_files[plan].by != by || m_files[plan].done)
        return;
    FileTally& f = m_files[plan];
    // A file read again after it changed keeps what it showed: the bar never goes back.
    const std::uint64_t now = finished ? f.nSize : std::min(f.nSize, f.nBytesDone + bytes);
    // With a size of 100 and 80 done, 30 more bytes add 20.
    state.nBytesDone += now - f.nBytesDone;
    f.nBytesDone = now;
    if (finished) {
        f.done = true;
        ++state.nFilesDone;
    }
}

}  // namespace ferrowind
