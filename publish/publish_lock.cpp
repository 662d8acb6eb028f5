#include "publish_lock.h"

#include <algorithm>
#include <string_view>

#include "temporary_names.h"

namespace ferrowind {

namespace {

std::string InFolder(const std::string& folder, std::string_view name)
{
    return folder + platform::kPathSeparator + std::string(name);
}

bool HoldsToolFiles(const std::string& folder)
{
    using namespace std::string_view_literals;
    for (const std::string_view name : {"app.xml"sv, "ferrowind.ini"sv, kLockFileName}) {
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
        // "\\server" alone names no folder: asking it for files would go looking for a share.
        const bool unc = platform::IsPathSeparator(path[0]) && platform::IsPathSeparator(path[1]);
        if (unc && std::none_of(path.begin() + 2, path.end(), platform::IsPathSeparator))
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
    struct Place {
        LockedFolder folder;
        bool enclosing = false;  // found above a folder, not named
    };
    std::vector<Place> places;
    const auto add = [&places](PublishField field, const std::string& path, bool enclosing,
                               const std::string& lockName = {}) {
        // One lock file taken twice by one process is busy to itself.
        const auto known = std::find_if(places.begin(), places.end(), [&path, &lockName](const Place& p) {
            return p.folder.strLockName == lockName && platform::IsSameFile(p.folder.path, path);
        });
        if (known == places.end())
            places.push_back({{field, path, lockName}, enclosing});
        else if (!enclosing)
            known->enclosing = false;
    };
    for (const auto& folder : named) {
        if (folder.reach != LockedFolder::Reach::Own) {
            const std::vector<std::string> above = EnclosingToolDirectories(folder.path);
            for (auto outer = above.rbegin(); outer != above.rend(); ++outer)
                add(folder.field, *outer, true);
        }
        if (folder.reach != LockedFolder::Reach::Above)
            add(folder.field, folder.path, false, folder.strLockName);
    }

    lock.held.clear();
    for (const auto& [place, enclosing] : places) {
        const std::string path =
            InFolder(place.path, place.strLockName.empty() ? kLockFileName : std::string_view(place.strLockName));
        std::optional<platform::FileLock> one;
        platform::SysError error;
        switch (platform::FileLock::Take(path, one, &error)) {
        case platform::FileLock::Outcome::Held: lock.held.push_back(std::move(*one)); continue;
        case platform::FileLock::Outcome::Busy:
            lock.held.clear();
            return Refusal{RefusalKind::PublishRunning, place.field, {path}};
        case platform::FileLock::Outcome::Failed: {
            platform::SysError missing;
            const auto st = platform::Stat(path, &missing);
            // No run holds a lock through a file that is not there: a folder above that this
            // user cannot make it in is passed over rather than refusing every publish below it.
            if (enclosing && !st && missing.NotFound())
                continue;
            lock.held.clear();
            if (st && st->link)
                return Refusal{RefusalKind::LockFileIsLink, place.field, {path}};
            return Refusal{RefusalKind::LockNotTaken, place.field, {path, error.message}};
        }
        }
    }
    return std::nullopt;
}

}  // namespace ferrowind
