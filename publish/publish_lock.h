#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file.h"
#include "publish.h"

namespace ferrowind {

// The locks one run holds: released when it goes, or by the system when the process dies.
struct PublishLock {
    std::vector<platform::FileLock> held;
};

// A folder a run works in, and the field that names it.
struct LockedFolder {
    PublishField field = PublishField::ToolDir;
    std::string path;
};

// Takes the lock of the tool directory (none when it is empty), and of each folder in
// `folders` (empty ones left out) that does not lie inside it, so that no two runs work on
// one folder at once. A refusal when another run holds one of them (PublishRunning) or a
// lock cannot be taken (LockNotTaken); then no lock is held.
std::optional<Refusal> TakePublishLock(const std::string& toolDir, const std::vector<LockedFolder>& folders,
                                       PublishLock& lock);

}  // namespace ferrowind
