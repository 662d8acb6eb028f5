#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file.h"
#include "publish_report.h"

namespace ferrowind {

// The locks one run holds: released when it goes, or by the system when the process dies.
struct PublishLock {
    std::vector<platform::FileLock> held;
};

// A folder a run works in, and the field that names it.
struct LockedFolder {
    PublishField field = PublishField::ToolDir;
    std::string path;
    // The file in `path` whose lock is taken: empty for the lock file (kLockFileName). The
    // folders found above it are always locked through their lock file.
    std::string strLockName = {};
    // Which locks the folder stands for: its own and those of the folders found above it
    // (Whole), only those above (Above), or only its own (Own: the caller holds the others).
    enum class Reach { Whole, Above, Own };
    Reach reach = Reach::Whole;
};

// Every folder above `folder` (links resolved) that is a tool directory or a release, nearest
// first: one holding app.xml, ferrowind.ini or a lock file. A publish of such a folder holds
// its lock for every folder inside it.
std::vector<std::string> EnclosingToolDirectories(const std::string& folder);

// Takes the lock of the tool directory (none when it is empty), of each folder in `folders`
// (empty ones left out) that does not lie inside it, and of every folder EnclosingToolDirectories
// finds above any of them, so that no two runs work on one folder at once: each lock once, in
// the order given, a folder's enclosing directories before it (one whose lock file is missing
// and cannot be made is passed over). A refusal when another run holds one of them
// (PublishRunning), a lock file is a link (LockFileIsLink) or a lock cannot be taken
// (LockNotTaken); then no lock is held.
std::optional<Refusal> TakePublishLock(const std::string& toolDir, const std::vector<LockedFolder>& folders,
                                       PublishLock& lock);

}  // namespace ferrowind
