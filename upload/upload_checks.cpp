#include "upload_checks.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "file.h"
#include "file_name_rules.h"
#include "release_manifest.h"
#include "temporary_names.h"
#include "verify_archive.h"

namespace ferrowind {

namespace {

std::string Join(const std::string& folder, const std::string& name)
{
    return folder + platform::kPathSeparator + name;
}

bool IsFolder(const std::string& path)
{
    const auto st = platform::Stat(path);
    return st && st->type == platform::FileType::Directory;
}

bool IsZipName(const std::string& name)
{
    return name.size() >= 4 && std::equal(name.end() - 4, name.end(), ".zip", [](char a, char b) {
               return (a | 0x20) == b;
           });
}

}  // namespace

// The archives of `folder` its app.xml names, in listing order: one it does not name is no
// part of the release and stays behind.
std::vector<std::string> ArchivesOf(const std::string& folder)
{
    std::unordered_set<std::string> named;
    for (const auto& entry : LoadAppXml(Join(folder, "app.xml")).m_arrZipFile)
        named.insert(entry.m_strName);
    std::vector<std::string> names;
    for (const auto& file : ListFiles(folder)) {
        if (IsZipName(file.m_strFileName) && named.count(file.m_strFileName))
            names.push_back(file.m_strFileName);
    }
    return names;
}

FolderState StateOf(const std::string& folder)
{
    platform::SysError ignored;  // unreadable now, it differs from the state verified
    FolderState state{platform::ReadWholeFile(Join(folder, "app.xml"), &ignored), ListFiles(folder)};
    // The mark and lock this upload creates are no change to the release.
    std::erase_if(state.files, [](const CLocalFileInfo& f) {
        return f.m_strFileName == kLockFileName || f.m_strFileName == kServerMarkName;
    });
    return state;
}

namespace {

// The archives app.xml names that only the destination can hold: a delta release's folder
// lacks its unchanged files, and the destination must have them from an earlier release, each
// as the release names it. Checked before anything is sent: once app.xml is placed, clients
// fetch what is there. Names are plain file names (checked before), so each lies in `dest`.
void CheckDestArchives(const std::string& folder, const std::string& dest, const std::string& codePage,
                       std::vector<UploadRefusal>& refusals)
{
    const auto present = ArchivesOf(folder);
    const std::unordered_set<std::string> inFolder(present.begin(), present.end());
    std::unordered_set<std::string> seen;
    UploadRefusal missing{UploadRefusalKind::MissingAtDest, {}, {}};
    UploadRefusal wrong{UploadRefusalKind::DestCopyWrong, {}, {}};
    for (const auto& entry : LoadAppXml(Join(folder, "app.xml")).m_arrZipFile) {
        if (inFolder.count(entry.m_strName) || !seen.insert(entry.m_strName).second)
            continue;
        const std::string path = Join(dest, entry.m_strName);
        // A link is never read through: what it points to is no file of the server's folder.
        const auto st = platform::Stat(path);
        if (!st || st->type != platform::FileType::File || st->link) {
            missing.names.push_back(entry.m_strName);
            continue;
        }
        auto problems = VerifyArchiveOfRelease(path, entry, codePage);
        if (!problems.empty()) {
            wrong.names.push_back(entry.m_strName);
            wrong.problems.insert(wrong.problems.end(), std::make_move_iterator(problems.begin()),
                                  std::make_move_iterator(problems.end()));
        }
    }
    for (auto* refusal : {&missing, &wrong}) {
        if (!refusal->names.empty())
            refusals.push_back(std::move(*refusal));
    }
}

// Every archive name the folder's app.xml gives that could reach outside a folder or that
// Windows cannot hold: such a name is never joined to a folder's path.
std::vector<std::string> UnusableNamesOf(const CReleaseManifest& release)
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const auto& entry : release.m_arrZipFile) {
        if (!IsUsableFileName(entry.m_strName) && seen.insert(entry.m_strName).second)
            names.push_back(entry.m_strName);
    }
    return names;
}

std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const auto& text : texts)
        joined += (joined.empty() ? "" : " ") + text;
    return joined;
}

// A destination whose release sends clients elsewhere is most likely the other channel's
// folder (test uploaded onto product): replacing its app.xml moves every client over.
std::optional<UploadRefusal> CheckAddress(const CReleaseManifest& ours, const std::string& dest)
{
    const std::string destManifest = Join(dest, "app.xml");
    const auto st = platform::Stat(destManifest);
    if (!st || st->type != platform::FileType::File)
        return std::nullopt;  // the first upload: nothing to compare with
    const CReleaseManifest theirs = LoadAppXml(destManifest);
    if (theirs.m_arrUrl.empty() || theirs.m_arrUrl == ours.m_arrUrl)
        return std::nullopt;
    return UploadRefusal{UploadRefusalKind::OtherAddress, {Joined(theirs.m_arrUrl), Joined(ours.m_arrUrl)}, {}};
}

}  // namespace

// Every reason to refuse, found without writing anything.
std::vector<UploadRefusal> CheckUpload(const std::string& folder, const std::string& dest,
                                       const UploadRequest& request)
{
    const std::string& codePage = request.codePage;
    std::vector<UploadRefusal> refusals;
    const bool folderOk = IsFolder(folder);
    const bool destOk = IsFolder(dest);
    if (!folderOk)
        refusals.push_back({UploadRefusalKind::FolderNotADirectory, {folder}, {}});
    if (!destOk)
        refusals.push_back({UploadRefusalKind::DestNotADirectory, {dest}, {}});
    if (!folderOk || !destOk)
        return refusals;
    if (platform::IsSameOrInside(dest, folder) || platform::IsSameOrInside(folder, dest)) {
        refusals.push_back({UploadRefusalKind::DestOverlapsFolder, {dest, folder}, {}});
        return refusals;
    }
    const CReleaseManifest release = LoadAppXml(Join(folder, "app.xml"));
    if (auto unusable = UnusableNamesOf(release); !unusable.empty()) {
        refusals.push_back({UploadRefusalKind::UnusableNames, std::move(unusable), {}});
        return refusals;
    }
    // An archive its app.xml does not name is only a note: it stays behind.
    VerifyReport verified = VerifyPublishingDirectory(folder, {codePage});
    if (!verified.Ok()) {
        refusals.push_back({UploadRefusalKind::FolderIncomplete, {folder}, std::move(verified.problems)});
        return refusals;
    }
    if (!request.newAddress) {
        if (auto other = CheckAddress(release, dest))
            refusals.push_back(std::move(*other));
    }
    CheckDestArchives(folder, dest, codePage, refusals);
    return refusals;
}

namespace {

// True when `path` holds a tool directory's own file, or anything under the lock's name: a
// publish of it takes its lock for every folder inside, whether or not the lock file is there
// yet, and one in the lock's place that is no file must be refused, never passed over.
bool IsToolDirectory(const std::string& path)
{
    for (const std::string_view name : {std::string_view("app.xml"), std::string_view("ferrowind.ini"), kLockFileName}) {
        if (platform::Stat(Join(path, std::string(name))))  // a link, dangling or not, described too
            return true;
    }
    return false;
}

// The nearest folder above `folder` that is a tool directory, when it lies in one.
std::string ToolDirectoryAbove(const std::string& folder)
{
    std::string path = platform::AbsolutePath(folder).value_or(folder);
    // "test/" is the folder itself, whose own lock is taken apart.
    while (path.size() > 1 && platform::IsPathSeparator(path.back()))
        path.pop_back();
    for (;;) {
        const auto cut = std::find_if(path.rbegin(), path.rend(), platform::IsPathSeparator);
        if (cut == path.rend())
            return {};
        path.erase(static_cast<std::size_t>(path.rend() - cut) - 1);
        if (path.size() <= 2)  // "", "C:", a UNC path's "\\"
            return {};
        if (IsToolDirectory(path) && !platform::IsSameFile(path, folder))
            return path;
    }
}

std::optional<UploadRefusal> RefusalOf(const std::optional<Refusal>& busy)
{
    if (!busy)
        return std::nullopt;
    const UploadRefusalKind kind = busy->kind == RefusalKind::PublishRunning  ? UploadRefusalKind::Busy
                                   : busy->kind == RefusalKind::LockFileIsLink ? UploadRefusalKind::LockFileIsLink
                                                                               : UploadRefusalKind::LockNotTaken;
    return UploadRefusal{kind, busy->names, {}};
}

}  // namespace

// The locks of the folders, each on its own (no tool directory standing for the rest): a
// publish whose tool directory holds `folder` takes the one above, one whose test or product
// folder it is takes its own; those above `dest`, and a lock file an earlier upload left in
// `dest`, as such an upload takes it. The tool directory first, as a publish takes it: a lock
// refused there leaves no lock file behind in the folders, and none is made in `dest`.
std::optional<UploadRefusal> LockFolders(const std::string& folder, const std::string& dest, PublishLock& lock)
{
    std::vector<LockedFolder> places;
    if (const std::string above = ToolDirectoryAbove(folder); !above.empty())
        places.push_back({PublishField::ToolDir, above});
    places.push_back({PublishField::TestDir, folder});
    places.push_back({PublishField::ProductDir, dest, {}, LockedFolder::Reach::Above});
    if (platform::Stat(Join(dest, std::string(kLockFileName))))
        places.push_back({PublishField::ProductDir, dest, {}, LockedFolder::Reach::Own});
    return RefusalOf(TakePublishLock({}, places, lock));
}

// The destination's own lock, added to `lock`: another upload into it takes its mark, which is
// there already (a lock file of its own would be one more file the web server serves).
std::optional<UploadRefusal> LockDestination(const std::string& dest, PublishLock& lock)
{
    const std::vector<LockedFolder> places{
        {PublishField::ProductDir, dest, std::string(kServerMarkName), LockedFolder::Reach::Own}};
    PublishLock more;
    if (auto busy = RefusalOf(TakePublishLock({}, places, more)))
        return busy;
    for (auto& held : more.held)
        lock.held.push_back(std::move(held));
    return std::nullopt;
}

}  // namespace ferrowind
