#include "upload.h"

#include <zlib.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "file.h"
#include "file_inventory.h"
#include "publish_lock.h"
#include "release_manifest.h"
#include "temporary_names.h"
#include "verify_archive.h"

namespace ferrowind {

namespace {

constexpr std::size_t kChunk = 1 << 20;

struct Sum {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool operator==(const Sum&) const = default;
};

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

// Size and CRC-32 of the whole file, read to its end.
std::optional<Sum> SumOf(const std::string& path, platform::SysError& error)
{
    auto file = platform::File::OpenRead(path, &error);
    if (!file)
        return std::nullopt;
    file->HintSequential();
    std::vector<unsigned char> buffer(kChunk);
    Sum sum{0, static_cast<std::uint32_t>(crc32(0, nullptr, 0))};
    for (;;) {
        const auto got = file->Read(buffer.data(), buffer.size(), &error);
        if (!got)
            return std::nullopt;
        if (*got == 0)
            return sum;
        sum.size += *got;
        sum.crc = static_cast<std::uint32_t>(crc32(sum.crc, buffer.data(), static_cast<uInt>(*got)));
    }
}

// The same of what the storage holds, past this machine's cache of the write just made.
std::optional<Sum> SumFromStorage(const std::string& path, platform::SysError& error)
{
    Sum sum{0, static_cast<std::uint32_t>(crc32(0, nullptr, 0))};
    const bool read = platform::ReadFromStorage(path, [&sum](const void* data, std::size_t size) {
        sum.size += size;
        sum.crc = static_cast<std::uint32_t>(crc32(sum.crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
        return true;
    }, &error);
    return read ? std::optional<Sum>(sum) : std::nullopt;
}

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

// What a publish would change in a folder it clears and writes: app.xml's bytes and each
// file's name, size and time. The same state twice means the folder verified is still there,
// without reading every archive again.
struct FolderState {
    std::optional<std::string> manifest;
    std::vector<CLocalFileInfo> files;
    bool operator==(const FolderState&) const = default;
};

FolderState StateOf(const std::string& folder)
{
    platform::SysError ignored;  // unreadable now, it differs from the state verified
    FolderState state{platform::ReadWholeFile(Join(folder, "app.xml"), &ignored), ListFiles(folder)};
    // The lock this upload creates is no change to the release.
    std::erase_if(state.files, [](const CLocalFileInfo& f) { return f.m_strFileName == kLockFileName; });
    return state;
}

// The archives app.xml names that only the destination can hold: a delta release's folder
// lacks its unchanged files, and the destination must have them from an earlier release.
std::vector<std::string> MissingAtDest(const std::string& folder, const std::string& dest)
{
    const auto present = ArchivesOf(folder);
    const std::unordered_set<std::string> inFolder(present.begin(), present.end());
    std::unordered_set<std::string> seen;
    std::vector<std::string> missing;
    for (const auto& entry : LoadAppXml(Join(folder, "app.xml")).m_arrZipFile) {
        if (inFolder.count(entry.m_strName) || !seen.insert(entry.m_strName).second)
            continue;
        const auto st = platform::Stat(Join(dest, entry.m_strName));
        if (!st || st->type != platform::FileType::File)
            missing.push_back(entry.m_strName);
    }
    return missing;
}

// Every reason to refuse, found without writing anything.
std::vector<UploadRefusal> CheckUpload(const std::string& folder, const std::string& dest,
                                       const std::string& codePage)
{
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
    // An archive its app.xml does not name is only a note: it stays behind.
    VerifyReport verified = VerifyPublishingDirectory(folder, {codePage});
    if (!verified.Ok()) {
        refusals.push_back({UploadRefusalKind::FolderIncomplete, {folder}, std::move(verified.problems)});
        return refusals;
    }
    if (auto missing = MissingAtDest(folder, dest); !missing.empty())
        refusals.push_back({UploadRefusalKind::MissingAtDest, std::move(missing), {}});
    return refusals;
}

// The nearest folder above `folder` that holds a publish lock: its tool directory, when it
// lies in one, whose lock a publish of it takes for every folder inside.
std::string LockedFolderAbove(const std::string& folder)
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
        const auto st = platform::Stat(Join(path, std::string(kLockFileName)));
        if (st && st->type == platform::FileType::File && !platform::IsSameFile(path, folder))
            return path;
    }
}

std::optional<UploadRefusal> LockUpload(const std::string& folder, const std::string& dest, PublishLock& lock)
{
    // Locked each on its own (no tool directory standing for the rest): a publish whose tool
    // directory holds `folder` takes the one above, one whose test or product folder it is
    // takes its own, and another upload into `dest` takes that.
    std::vector<LockedFolder> places{{PublishField::TestDir, folder}};
    if (const std::string above = LockedFolderAbove(folder); !above.empty())
        places.push_back({PublishField::ToolDir, above});
    places.push_back({PublishField::ProductDir, dest});
    auto busy = TakePublishLock({}, places, lock);
    if (!busy)
        return std::nullopt;
    const UploadRefusalKind kind = busy->kind == RefusalKind::PublishRunning  ? UploadRefusalKind::Busy
                                   : busy->kind == RefusalKind::LockFileIsLink ? UploadRefusalKind::LockFileIsLink
                                                                               : UploadRefusalKind::LockNotTaken;
    return UploadRefusal{kind, busy->names, {}};
}

UploadFailure FailureOf(UploadFailureKind kind, std::string path, const platform::SysError& error = {})
{
    return {kind, std::move(path), error.message};
}

// Writes `source` into a new temporary file in `dest`, reads it back and renames it to
// `target`: `target` is the old file or the whole new one, never anything between.
std::optional<UploadFailure> CopyChecked(const std::string& source, const std::string& dest,
                                         const std::string& target, Sum& written)
{
    platform::SysError error;
    auto in = platform::File::OpenRead(source, &error);
    if (!in)
        return FailureOf(UploadFailureKind::SourceNotRead, source, error);
    in->HintSequential();
    const std::string temporary = FreeUploadTemporaryPath(dest);
    auto out = platform::File::CreateNew(temporary, &error);
    if (!out)
        return FailureOf(UploadFailureKind::NotCreated, temporary, error);
    const auto fail = [&temporary](UploadFailure failure) {
        platform::SysError ignored;  // a temporary name left behind is one verify names as unfinished
        platform::RemoveFile(temporary, &ignored);
        return failure;
    };
    std::vector<unsigned char> buffer(kChunk);
    written = Sum{0, static_cast<std::uint32_t>(crc32(0, nullptr, 0))};
    for (;;) {
        const auto got = in->Read(buffer.data(), buffer.size(), &error);
        if (!got) {
            out->Close();
            return fail(FailureOf(UploadFailureKind::SourceNotRead, source, error));
        }
        if (*got == 0)
            break;
        if (!out->Write(buffer.data(), *got, &error)) {
            out->Close();
            return fail(FailureOf(UploadFailureKind::NotWritten, temporary, error));
        }
        written.size += *got;
        written.crc = static_cast<std::uint32_t>(crc32(written.crc, buffer.data(), static_cast<uInt>(*got)));
    }
    if (!out->Sync(&error) || !out->Close(&error))
        return fail(FailureOf(UploadFailureKind::NotWritten, temporary, error));
    // What the destination holds now, not what this process meant to write.
    const auto back = SumFromStorage(temporary, error);
    if (!back)
        return fail(FailureOf(UploadFailureKind::NotReadBack, temporary, error));
    if (!(*back == written))
        return fail(UploadFailure{UploadFailureKind::ReadBackDiffers, temporary, {}});
    if (!platform::AtomicReplace(temporary, target, &error))
        return fail(FailureOf(UploadFailureKind::NotPlaced, target, error));
    return std::nullopt;
}

// What the destination's entry `target` means for a copy of `source`: nothing to do, a copy,
// a replacement, or a failure before anything is written.
UploadFile Decide(const std::string& name, const std::string& source, const std::string& target)
{
    UploadFile file;
    file.strName = name;
    platform::SysError error;
    const auto st = platform::Stat(target, &error);
    if (!st) {
        file.action = UploadAction::Copied;
        if (!error.NotFound()) {
            file.action = UploadAction::Failed;
            file.failure = FailureOf(UploadFailureKind::InTheWay, target, error);
        }
        return file;
    }
    if (st->type != platform::FileType::File) {
        file.action = UploadAction::Failed;
        file.failure = UploadFailure{UploadFailureKind::InTheWay, target, {}};
        return file;
    }
    const auto sourceStat = platform::Stat(source, &error);
    if (!sourceStat) {
        file.action = UploadAction::Failed;
        file.failure = FailureOf(UploadFailureKind::SourceNotRead, source, error);
        return file;
    }
    if (sourceStat->size == st->size) {
        const auto ours = SumOf(source, error);
        if (!ours) {
            file.action = UploadAction::Failed;
            file.failure = FailureOf(UploadFailureKind::SourceNotRead, source, error);
            return file;
        }
        platform::SysError theirError;
        const auto theirs = SumOf(target, theirError);
        if (theirs && *theirs == *ours) {
            file.action = UploadAction::Skipped;
            file.nSize = ours->size;
            file.nCrc = ours->crc;
            return file;
        }
    }
    // Someone protected it: replacing it is not this tool's to decide (Windows would refuse
    // the rename anyway; Linux would not).
    if (st->readOnly) {
        file.action = UploadAction::Failed;
        file.failure = UploadFailure{UploadFailureKind::ReadOnly, target, {}};
        return file;
    }
    file.action = UploadAction::Replaced;
    return file;
}

UploadFile Place(const std::string& name, const std::string& source, const std::string& dest, bool dryRun)
{
    const std::string target = Join(dest, name);
    UploadFile file = Decide(name, source, target);
    if (dryRun || file.action == UploadAction::Failed || file.action == UploadAction::Skipped)
        return file;
    Sum written;
    if (auto failure = CopyChecked(source, dest, target, written)) {
        file.action = UploadAction::Failed;
        file.failure = std::move(failure);
        return file;
    }
    file.nSize = written.size;
    file.nCrc = written.crc;
    return file;
}

// The destination's app.xml kept as app.xml.previous, then the folder's put in its place;
// nothing when the destination has the same app.xml already.
void PlaceManifests(const std::string& folder, const std::string& dest, bool dryRun, const std::string& codePage,
                    const FolderState& verified, UploadReport& report, const UploadFileCallback& fileDone)
{
    const auto done = [&](UploadFile file) {
        report.manifests.push_back(std::move(file));
        if (fileDone)
            fileDone(report.manifests.back());
        return report.manifests.back().action != UploadAction::Failed;
    };
    const std::string source = Join(folder, "app.xml");
    const std::string target = Join(dest, "app.xml");
    UploadFile manifest = Decide("app.xml", source, target);
    if (manifest.action == UploadAction::Replaced &&
        !done(Place(kUploadPreviousAppXml, target, dest, dryRun)))
        return;
    if (dryRun || manifest.action == UploadAction::Failed || manifest.action == UploadAction::Skipped) {
        done(std::move(manifest));
        return;
    }
    // The folder checked again just before the manifest that makes the release go live: read
    // whole once more only when anything in it changed since it was verified.
    if (StateOf(folder) != verified && !VerifyPublishingDirectory(folder, {codePage}).Ok()) {
        manifest.action = UploadAction::Failed;
        manifest.failure = UploadFailure{UploadFailureKind::FolderChanged, folder, {}};
        done(std::move(manifest));
        return;
    }
    const UploadAction action = manifest.action;
    manifest = Place("app.xml", source, dest, false);
    if (manifest.action != UploadAction::Failed)
        manifest.action = action;
    done(std::move(manifest));
}

}  // namespace

std::size_t UploadReport::Count(UploadAction action) const
{
    const auto is = [action](const UploadFile& f) { return f.action == action; };
    return static_cast<std::size_t>(std::count_if(archives.begin(), archives.end(), is) +
                                    std::count_if(manifests.begin(), manifests.end(), is));
}

bool UploadReport::Succeeded() const
{
    return refusals.empty() && Count(UploadAction::Failed) == 0 && dest.Ok() &&
           (bDryRun || !manifests.empty());
}

UploadReport Upload(const std::string& folder, const std::string& dest, bool dryRun, const std::string& codePage,
                    const UploadFileCallback& fileDone)
{
    UploadReport report;
    report.bDryRun = dryRun;
    // The state taken before the check: a change made while it reads shows as a difference.
    FolderState verified = StateOf(folder);
    report.refusals = CheckUpload(folder, dest, codePage);
    if (!report.refusals.empty())
        return report;
    PublishLock lock;
    if (!dryRun) {
        if (auto busy = LockUpload(folder, dest, lock)) {
            report.refusals.push_back(std::move(*busy));
            return report;
        }
        // Again under the lock when a publish may have begun clearing the folder since. The
        // first check spares a refused upload the lock files, so a refusal touches nothing.
        if (FolderState now = StateOf(folder); now != verified) {
            verified = std::move(now);
            report.refusals = CheckUpload(folder, dest, codePage);
            if (!report.refusals.empty())
                return report;
        }
    }
    bool allPlaced = true;
    for (const auto& name : ArchivesOf(folder)) {
        report.archives.push_back(Place(name, Join(folder, name), dest, dryRun));
        allPlaced = allPlaced && report.archives.back().action != UploadAction::Failed;
        if (fileDone)
            fileDone(report.archives.back());
    }
    // Clients read app.xml first: it must never name an archive that is not there.
    if (!allPlaced)
        return report;
    PlaceManifests(folder, dest, dryRun, codePage, verified, report, fileDone);
    if (!dryRun && report.Count(UploadAction::Failed) == 0)
        report.dest = VerifyPublishingDirectory(dest, {codePage, true});
    return report;
}

}  // namespace ferrowind
