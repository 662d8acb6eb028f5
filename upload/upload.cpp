#include "upload.h"

#include <zlib.h>

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "file.h"
#include "file_name_rules.h"
#include "folder_transport.h"
#include "publish_lock.h"
#include "sys.h"
#include "temporary_names.h"
#include "upload_checks.h"
#include "verify_archive.h"

namespace ferrowind {

namespace {

constexpr std::size_t kChunk = 1 << 20;

struct Sum {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool operator==(const Sum&) const = default;
};

// Size and CRC-32 of the whole file `name`, read to its end.
std::optional<Sum> SumOf(Transport& where, const std::string& name, platform::SysError& error)
{
    auto file = where.Fetch(name, error);
    if (!file)
        return std::nullopt;
    std::vector<unsigned char> buffer(kChunk);
    Sum sum{0, static_cast<std::uint32_t>(crc32(0, nullptr, 0))};
    for (;;) {
        const auto got = file->Read(buffer.data(), buffer.size(), error);
        if (!got)
            return std::nullopt;
        if (*got == 0)
            return sum;
        sum.size += *got;
        sum.crc = static_cast<std::uint32_t>(crc32(sum.crc, buffer.data(), static_cast<uInt>(*got)));
    }
}

// The same of what the storage holds, past this machine's cache of the write just made.
std::optional<Sum> SumFromStorage(Transport& where, const std::string& name, platform::SysError& error)
{
    Sum sum{0, static_cast<std::uint32_t>(crc32(0, nullptr, 0))};
    const bool read = where.ReadBack(name, [&sum](const void* data, std::size_t size) {
        sum.size += size;
        sum.crc = static_cast<std::uint32_t>(crc32(sum.crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
        return true;
    }, error);
    return read ? std::optional<Sum>(sum) : std::nullopt;
}


bool Stopping(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

UploadFailure FailureOf(UploadFailureKind kind, std::string path, const platform::SysError& error = {})
{
    return {kind, std::move(path), error.message};
}

// One file an upload copies: `name` of `from`, to `target` of `to`.
struct Copy {
    Transport& from;
    std::string name;
    Transport& to;
    std::string target;
};

// Writes the source into a new temporary file at the destination, reads it back and renames
// it to the target: the target is the old file or the whole new one, never anything between.
std::optional<UploadFailure> CopyChecked(const Copy& copy, Sum& written, const std::atomic<bool>* stop)
{
    const std::string source = copy.from.PathOf(copy.name);
    const std::string target = copy.to.PathOf(copy.target);
    platform::SysError error;
    auto in = copy.from.Fetch(copy.name, error);
    if (!in)
        return FailureOf(UploadFailureKind::SourceNotRead, source, error);
    const std::string temporaryName = copy.to.FreeTemporaryName();
    const std::string temporary = copy.to.PathOf(temporaryName);
    auto out = copy.to.Put(temporaryName, error);
    if (!out)
        return FailureOf(UploadFailureKind::NotCreated, temporary, error);
    const auto fail = [&](UploadFailure failure) {
        platform::SysError ignored;  // a temporary name left behind is one verify names as unfinished
        copy.to.Remove(temporaryName, ignored);
        return failure;
    };
    std::vector<unsigned char> buffer(kChunk);
    written = Sum{0, static_cast<std::uint32_t>(crc32(0, nullptr, 0))};
    for (;;) {
        const auto got = in->Read(buffer.data(), buffer.size(), error);
        if (!got) {
            out->Abandon();
            return fail(FailureOf(UploadFailureKind::SourceNotRead, source, error));
        }
        if (*got == 0)
            break;
        if (Stopping(stop)) {
            out->Abandon();
            return fail(UploadFailure{UploadFailureKind::Stopped, target, {}});
        }
        if (!out->Write(buffer.data(), *got, error)) {
            out->Abandon();
            return fail(FailureOf(UploadFailureKind::NotWritten, temporary, error));
        }
        written.size += *got;
        written.crc = static_cast<std::uint32_t>(crc32(written.crc, buffer.data(), static_cast<uInt>(*got)));
    }
    if (!out->Sync(error) || !out->Close(error))
        return fail(FailureOf(UploadFailureKind::NotWritten, temporary, error));
    // What the destination holds now, not what this process meant to write.
    const auto back = SumFromStorage(copy.to, temporaryName, error);
    if (!back)
        return fail(FailureOf(UploadFailureKind::NotReadBack, temporary, error));
    if (!(*back == written))
        return fail(UploadFailure{UploadFailureKind::ReadBackDiffers, temporary, {}});
    // The last moment the old file can still be kept.
    if (Stopping(stop))
        return fail(UploadFailure{UploadFailureKind::Stopped, target, {}});
    if (!copy.to.Replace(temporaryName, copy.target, error))
        return fail(FailureOf(UploadFailureKind::NotPlaced, target, error));
    return std::nullopt;
}

UploadFile Failed(UploadFile file, UploadFailure failure)
{
    file.action = UploadAction::Failed;
    file.failure = std::move(failure);
    return file;
}

// What the destination's entry `copy.target` means for a copy of the source: nothing to do,
// a copy, a replacement, or a failure before anything is written.
UploadFile Decide(const std::string& name, const Copy& copy)
{
    UploadFile file;
    file.strName = name;
    const std::string source = copy.from.PathOf(copy.name);
    const std::string target = copy.to.PathOf(copy.target);
    platform::SysError error;
    const auto st = copy.to.Stat(copy.target, error);
    if (!st) {
        file.action = UploadAction::Copied;
        return error.NotFound() ? file : Failed(file, FailureOf(UploadFailureKind::InTheWay, target, error));
    }
    if (st->type != platform::FileType::File)
        return Failed(file, UploadFailure{UploadFailureKind::InTheWay, target, {}});
    const auto sourceStat = copy.from.Stat(copy.name, error);
    if (!sourceStat)
        return Failed(file, FailureOf(UploadFailureKind::SourceNotRead, source, error));
    if (sourceStat->size == st->size) {
        const auto ours = SumOf(copy.from, copy.name, error);
        if (!ours)
            return Failed(file, FailureOf(UploadFailureKind::SourceNotRead, source, error));
        platform::SysError theirError;
        const auto theirs = SumOf(copy.to, copy.target, theirError);
        if (theirs && *theirs == *ours) {
            file.action = UploadAction::Skipped;
            file.nSize = ours->size;
            file.nCrc = ours->crc;
            return file;
        }
    }
    // Someone protected it: replacing it is not this tool's to decide (Windows would refuse
    // the rename anyway; Linux would not).
    if (st->readOnly)
        return Failed(file, UploadFailure{UploadFailureKind::ReadOnly, target, {}});
    file.action = UploadAction::Replaced;
    return file;
}

// The destination's entries by FolderKey, where names differing only in letter case are one
// file; empty elsewhere, where an archive's own name is the only one it can be found under.
std::unordered_map<std::string, std::string> EntriesIgnoringCase(Transport& dest)
{
    std::unordered_map<std::string, std::string> byKey;
    if (!dest.NamesIgnoreCase())
        return byKey;
    if (const auto entries = dest.List()) {
        for (const auto& name : *entries)
            byKey.emplace(FolderKey(name), name);
    }
    return byKey;
}

bool HoldsExactName(Transport& dest, const std::string& name)
{
    const auto entries = dest.List();
    return entries && std::find(entries->begin(), entries->end(), name) != entries->end();
}

// Gives DEST's entry `held` the name `wanted`, which differs from it only in letter case: in
// one rename where the system makes it (Windows), else (wine takes it for a rename to itself)
// through a temporary name of this upload, put back when the second rename fails.
std::optional<UploadFailure> RenameLetterCase(Transport& dest, const std::string& held, const std::string& wanted)
{
    const std::string to = dest.PathOf(wanted);
    platform::SysError error;
    if (!dest.Rename(held, wanted, error))
        return FailureOf(UploadFailureKind::NotPlaced, to, error);
    if (HoldsExactName(dest, wanted))
        return std::nullopt;
    const std::string temporary = dest.FreeTemporaryName();
    if (!dest.Rename(held, temporary, error))
        return FailureOf(UploadFailureKind::NotPlaced, to, error);
    if (!dest.Rename(temporary, wanted, error)) {
        platform::SysError ignored;
        dest.Rename(temporary, held, ignored);
        return FailureOf(UploadFailureKind::NotPlaced, to, error);
    }
    return std::nullopt;
}

UploadFile Place(const std::string& name, const Copy& copy, bool dryRun, const std::atomic<bool>* stop,
                 const std::unordered_map<std::string, std::string>& destNames = {})
{
    if (!dryRun && Stopping(stop))
        return UploadFile{name, UploadAction::Failed, 0, 0,
                          UploadFailure{UploadFailureKind::Stopped, copy.to.PathOf(copy.target), {}}};
    // A file replaced in place keeps its name: one that differs from app.xml's in letter case
    // is renamed first, so the folder names what app.xml names, as a case-sensitive server and
    // an updater comparing names as text need.
    if (const auto it = destNames.find(FolderKey(copy.target)); !dryRun && it != destNames.end() && it->second != copy.target) {
        if (auto failure = RenameLetterCase(copy.to, it->second, copy.target))
            return UploadFile{name, UploadAction::Failed, 0, 0, std::move(failure)};
    }
    UploadFile file = Decide(name, copy);
    if (dryRun || file.action == UploadAction::Failed || file.action == UploadAction::Skipped)
        return file;
    Sum written;
    if (auto failure = CopyChecked(copy, written, stop))
        return Failed(std::move(file), std::move(*failure));
    file.nSize = written.size;
    file.nCrc = written.crc;
    return file;
}

// One upload on its way: where from, where to, how, and what it did so far.
struct UploadRun {
    const std::string& folder;
    Transport& from;
    Transport& to;
    const UploadRequest& request;
    const UploadFileCallback& fileDone;
    UploadReport& report;
};

// The destination's app.xml kept as app.xml.previous, then the folder's put in its place;
// nothing when the destination has the same app.xml already.
void PlaceManifests(const UploadRun& run, const FolderState& verified)
{
    const bool dryRun = run.request.dryRun;
    const auto* stop = run.request.stopRequest;
    const auto done = [&](UploadFile file) {
        run.report.manifests.push_back(std::move(file));
        if (run.fileDone)
            run.fileDone(run.report.manifests.back());
        return run.report.manifests.back().action != UploadAction::Failed;
    };
    const Copy manifestCopy{run.from, "app.xml", run.to, "app.xml"};
    UploadFile manifest = Decide("app.xml", manifestCopy);
    if (manifest.action == UploadAction::Replaced &&
        !done(Place(kUploadPreviousAppXml, Copy{run.to, "app.xml", run.to, kUploadPreviousAppXml}, dryRun, stop)))
        return;
    if (dryRun || manifest.action == UploadAction::Failed || manifest.action == UploadAction::Skipped) {
        done(std::move(manifest));
        return;
    }
    // The folder checked again just before the manifest that makes the release go live: read
    // whole once more only when anything in it changed since it was verified.
    if (StateOf(run.folder) != verified && !VerifyPublishingDirectory(run.folder, {run.request.codePage}).Ok()) {
        done(Failed(std::move(manifest), UploadFailure{UploadFailureKind::FolderChanged, run.folder, {}}));
        return;
    }
    const UploadAction action = manifest.action;
    manifest = Place("app.xml", manifestCopy, false, stop);
    if (manifest.action != UploadAction::Failed)
        manifest.action = action;
    done(std::move(manifest));
}

// This tool's temporaries at the destination of uploads whose process has ended: such an
// upload never renamed them, and nothing else writes under their names. One of a running
// process is its copy in progress, and stays.
std::vector<std::string> EndedUploadTemporaries(Transport& dest)
{
    std::vector<std::string> names;
    const auto entries = dest.List();
    if (!entries)
        return names;
    for (const auto& name : *entries) {
        const auto pid = UploadTemporaryProcess(name);
        if (pid && *pid != platform::ProcessId() && !platform::ProcessIsRunning(*pid))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every archive the folder's app.xml names, in listing order, until one is stopped; true
// when each is in place.
bool PlaceArchives(const UploadRun& run)
{
    bool allPlaced = true;
    const auto destNames = EntriesIgnoringCase(run.to);
    for (const auto& name : ArchivesOf(run.folder)) {
        run.report.archives.push_back(Place(name, Copy{run.from, name, run.to, name}, run.request.dryRun,
                                            run.request.stopRequest, destNames));
        allPlaced = allPlaced && run.report.archives.back().action != UploadAction::Failed;
        if (run.fileDone)
            run.fileDone(run.report.archives.back());
        const auto& failure = run.report.archives.back().failure;
        if (failure && failure->kind == UploadFailureKind::Stopped)
            break;  // one line says it; the archives not tried are no failures of theirs
    }
    return allPlaced;
}

constexpr std::string_view kServerMarkText =
    "This folder is a release server's folder: ferrowind-cli upload copies releases into it by adding,\r\n"
    "and clients download its archives. A publish refuses to clear it.\r\n"
    "\r\n"
    "To make it a publishing folder again (a publish empties it), delete this file (ferrowind.server)\r\n"
    "and app.xml.previous.\r\n";

// The mark a publish refuses a folder for, created new: what is there already (a mark, or
// anything else, which a publish refuses as well) is left as it is. Its being there is the
// mark, so a text cut short still is one.
std::optional<UploadFailure> MarkServerFolder(Transport& dest)
{
    const std::string name(kServerMarkName);
    const std::string path = dest.PathOf(name);
    platform::SysError error;
    if (dest.Stat(name, error) || !error.NotFound())
        return std::nullopt;
    auto out = dest.Put(name, error);
    if (!out) {
        platform::SysError ignored;
        return dest.Stat(name, ignored) ? std::nullopt
                                        : std::optional(FailureOf(UploadFailureKind::NotCreated, path, error));
    }
    if (!out->Write(kServerMarkText.data(), kServerMarkText.size(), error) || !out->Close(error))
        return FailureOf(UploadFailureKind::NotWritten, path, error);
    return std::nullopt;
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
    return refusals.empty() && !markFailure && Count(UploadAction::Failed) == 0 && dest.Ok() &&
           (bDryRun || !manifests.empty());
}

UploadReport Upload(const std::string& folder, const std::string& dest, const UploadRequest& request,
                    const UploadFileCallback& fileDone)
{
    const bool dryRun = request.dryRun;
    const std::string& codePage = request.codePage;
    const std::atomic<bool>* stopRequest = request.stopRequest;
    UploadReport report;
    report.bDryRun = dryRun;
    // The state taken before the check: a change made while it reads shows as a difference.
    FolderState verified = StateOf(folder);
    const FolderState destChecked = StateOf(dest);
    report.refusals = CheckUpload(folder, dest, request);
    if (!report.refusals.empty())
        return report;
    FolderTransport from(folder);
    FolderTransport to(dest);
    PublishLock lock;
    if (!dryRun) {
        if (auto busy = LockFolders(folder, dest, lock)) {
            report.refusals.push_back(std::move(*busy));
            return report;
        }
        // Made before its lock is taken, with its text: the lock would make it empty. A
        // publish that checked before it was there finds it under its own lock and refuses.
        report.markFailure = MarkServerFolder(to);
        if (report.markFailure)
            return report;
        if (auto busy = LockDestination(dest, lock)) {
            report.refusals.push_back(std::move(*busy));
            return report;
        }
        // Again under the lock when a publish may have begun clearing the folder since, or
        // another upload changed the destination's archives. The first check spares a refused
        // upload the lock files, so a refusal touches nothing.
        if (FolderState now = StateOf(folder); now != verified || StateOf(dest) != destChecked) {
            verified = std::move(now);
            report.refusals = CheckUpload(folder, dest, request);
            if (!report.refusals.empty())
                return report;
        }
    }
    const UploadRun run{folder, from, to, request, fileDone, report};
    // Under the destination's lock no upload of this tool's is running there but by an ended process.
    for (auto& name : EndedUploadTemporaries(to)) {
        platform::SysError ignored;  // one that stays is a note of verify's
        if (dryRun || to.Remove(name, ignored))
            report.removedTemporaries.push_back(std::move(name));
    }
    // Clients read app.xml first: it must never name an archive that is not there.
    if (!PlaceArchives(run))
        return report;
    PlaceManifests(run, verified);
    // Stopped once app.xml is placed: the check only reads, and the user asked for an end.
    if (!dryRun && report.Count(UploadAction::Failed) == 0 && !Stopping(stopRequest))
        report.dest = VerifyPublishingDirectory(dest, {codePage, true});
    return report;
}

}  // namespace ferrowind
