#include "publish_lock.h"

#include <algorithm>

#include "temporary_names.h"

namespace ferrowind {

namespace {

std::string InFolder(const std::string& folder, std::string_view name)
{
    return folder + platform::kPathSeparator + std::string(name);
}

bool HoldsToolFiles(const std::string& folder)
{
    for (const std::string_view name : {std::string_view("app.xml"), std::string_view("ferrowind.ini"), kLockFileName}) {
        if (platform::Stat(InFolder(folder, name)))
            return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> EnclosingToolDirectories(const std::string& folder)
{
    std::vector<std::string> found;
    std::string path = platform::ResolvedPath(folder);
    while (path.size() > 1 && platform::IsPathSeparator(path.back()))
        path.pop_back();
    for (;;) {
        const auto cut = std::find_if(path.rbegin(), path.rend(), platform::IsPathSeparator);
        if (cut == path.rend())
            return found;
        path.erase(static_cast<std::size_t>(path.rend() - cut) - 1);
        if (path.size() <= 2)  // "", "C:", a UNC path's "\\"
            return found;
        if (HoldsToolFiles(path))
            found.push_back(path);
    }
}

std::optional<Refusal> TakePublishLock(const std::string& toolDir, const std::vector<LockedFolder>& folders,
                                       PublishLock& lock)
{
    // The tool directory stands for every folder inside it, the default ones among them.
    std::vector<LockedFolder> named;
    if (!toolDir.empty())
        named.push_back({PublishField::ToolDir, toolDir});
    for (const auto& folder : folders) {
        if (!folder.path.empty() && (toolDir.empty() || !platform::IsSameOrInside(folder.path, toolDir)))
            named.push_back(folder);
    }
    // A folder inside another tool directory is that directory's too: its own publish, which
    // clears it, holds only the lock above. Each named by the field of the folder it encloses,
    // and taken before it, outermost first, so that a run refused there has made no lock file
    // inside a folder another run holds. The tries never wait, so no order can deadlock.
    std::vector<LockedFolder> places;
    const auto add = [&places](PublishField field, const std::string& path) {
        // One lock file taken twice by one process is busy to itself.
        const bool known = std::any_of(places.begin(), places.end(), [&path](const LockedFolder& p) {
            return platform::IsSameFile(p.path, path);
        });
        if (!known)
            places.push_back({field, path});
    };
    for (const auto& folder : named) {
        const std::vector<std::string> above = EnclosingToolDirectories(folder.path);
        for (auto outer = above.rbegin(); outer != above.rend(); ++outer)
            add(folder.field, *outer);
        add(folder.field, folder.path);
    }

    lock.held.clear();
    for (const auto& place : places) {
        const std::string path = InFolder(place.path, kLockFileName);
        std::optional<platform::FileLock> one;
        platform::SysError error;
        switch (platform::FileLock::Take(path, one, &error)) {
        case platform::FileLock::Outcome::Held: lock.held.push_back(std::move(*one)); continue;
        case platform::FileLock::Outcome::Busy:
            lock.held.clear();
            return Refusal{RefusalKind::PublishRunning, place.field, {path}};
        case platform::FileLock::Outcome::Failed: {
            lock.held.clear();
            const auto st = platform::Stat(path);
            if (st && st->link)
                return Refusal{RefusalKind::LockFileIsLink, place.field, {path}};
            return Refusal{RefusalKind::LockNotTaken, place.field, {path, error.message}};
        }
        }
    }
    return std::nullopt;
}

}  // namespace ferrowind
