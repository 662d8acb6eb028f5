#include "publish_lock.h"

#include "temporary_names.h"

namespace ferrowind {

std::optional<Refusal> TakePublishLock(const std::string& toolDir, const std::vector<LockedFolder>& folders,
                                       PublishLock& lock)
{
    // The tool directory stands for every folder inside it, the default ones among them.
    std::vector<LockedFolder> places;
    if (!toolDir.empty())
        places.push_back({PublishField::ToolDir, toolDir});
    for (const auto& folder : folders) {
        if (!folder.path.empty() && (toolDir.empty() || !platform::IsSameOrInside(folder.path, toolDir)))
            places.push_back(folder);
    }
    lock.held.clear();
    for (const auto& [field, folder] : places) {
        const std::string path = folder + platform::kPathSeparator + std::string(kLockFileName);
        std::optional<platform::FileLock> one;
        platform::SysError error;
        switch (platform::FileLock::Take(path, one, &error)) {
        case platform::FileLock::Outcome::Held: lock.held.push_back(std::move(*one)); continue;
        case platform::FileLock::Outcome::Busy:
            lock.held.clear();
            return Refusal{RefusalKind::PublishRunning, field, {path}};
        case platform::FileLock::Outcome::Failed:
            lock.held.clear();
            return Refusal{RefusalKind::LockNotTaken, field, {path, error.message}};
        }
    }
    return std::nullopt;
}

}  // namespace ferrowind
