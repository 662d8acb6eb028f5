#include "publish_plan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "entry_name.h"
#include "file.h"
#include "file_inventory.h"
#include "file_name_rules.h"
#include "publish.h"
#include "publish_checks.h"
#include "publish_inputs.h"
#include "release_record.h"
#include "source_checksums.h"
#include "sys.h"

namespace ferrowind {

namespace {

// The name up to its last "."; a name without one is its own key, so README pairs
// with the README.zip that the manifest writer lists for it.
std::string_view MatchKey(std::string_view name)
{
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool IsLaterThan(const std::string& fileTime, const std::string& createTime)
{
    const auto file = ParseTimeString(fileTime);
    if (!file)
        return false;
    const auto created = ParseTimeString(createTime);
    return created && *file > *created;
}

// The name as a package entry holds it; empty when the code page cannot carry it (the
// checks refuse such a name before a plan is made).
std::string EntryNameOf(const CLocalFileInfo& file, const std::string& codePage)
{
    std::string name;
    ZipCause cause;
    if (zip::ConvertName(file.m_strFileName, codePage, name, cause) != ZipWriter::kOk)
        return {};
    return name;
}

// Reads the CRC of every plan of `which` that has none yet.
void ChecksumPlans(std::vector<FilePlan>& plans, const std::vector<std::size_t>& which, unsigned jobs,
                   const SourceExaminer& examine)
{
    std::vector<ChecksumSource> paths;
    std::vector<std::size_t> owners;
    for (const std::size_t i : which) {
        if (plans[i].crc)
            continue;
        const CLocalFileInfo& file = plans[i].file;
        paths.push_back({file.m_strFilePath, {file.m_nFileSize, file.m_nLastWriteTime}});
        owners.push_back(i);
    }
    const auto sums = ChecksumFiles(paths, jobs, examine);
    for (std::size_t k = 0; k < owners.size(); ++k) {
        // A size other than the listing's means the file is changing now: no CRC to trust.
        if (sums[k] && sums[k]->size == plans[owners[k]].file.m_nFileSize)
            plans[owners[k]].crc = sums[k]->crc;
    }
}

ContentsCheck ContentsOf(const ReleaseRecord& record)
{
    switch (record.status) {
    case RecordStatus::Read: return {ContentsStatus::Checked, record.strPath, {}, {}};
    case RecordStatus::NoPackageFolder: return {ContentsStatus::NoPackageFolder, {}, {}, {}};
    case RecordStatus::NoPackage: return {ContentsStatus::NoPackage, record.strPath, {}, {}};
    case RecordStatus::Unreadable:
        return {ContentsStatus::Unreadable, record.strPath, record.strProblem, record.zipProblem};
    }
    return {};
}

// Every file the time rule leaves unchanged becomes Content when the record's entry for its
// archive has another name, size or CRC-32, or there is none; a file that cannot be read is
// packed too, and packing it says why.
void CheckContents(const ReleaseRecord& record, const std::string& codePage, unsigned jobs,
                   const SourceExaminer& examine, ReleasePlan& plan)
{
    std::vector<std::size_t> unchanged;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (plan.files[i].decision == FileDecision::Unchanged)
            unchanged.push_back(i);
    }
    ChecksumPlans(plan.files, unchanged, jobs, examine);
    const auto byKey = EntriesByKey(record);
    for (const std::size_t i : unchanged) {
        FilePlan& file = plan.files[i];
        const std::string name = EntryNameOf(file.file, codePage);
        const auto it = byKey.find(std::string(MatchKey(name)));
        const bool same = file.crc && !name.empty() && it != byKey.end() && it->second->name == name &&
                          it->second->size == file.file.m_nFileSize && it->second->crc == *file.crc;
        if (same) {
            // Set back with the bytes kept: app.xml records the file's own time, so the
            // archive must carry it too, or the server's copy reads as another build forever.
            if (file.file.m_strLastWriteTime != file.strPreviousTime)
                file.decision = FileDecision::Changed;
            continue;
        }
        file.decision = FileDecision::Content;
        // Unread, nothing is known to differ: packing it says what is wrong with the file.
        if (!file.crc)
            continue;
        plan.warnings.push_back(
            {WarningKind::ContentNotNewer, {file.file.m_strFileName, file.file.m_strLastWriteTime, file.strPreviousTime}});
    }
}

// A file packed into an archive whose recorded entry has another name: the updater replaces
// archives, never the files they held, so every client keeps the old file beside the new one.
void WarnRenames(const ReleaseRecord& record, const std::string& codePage, ReleasePlan& plan)
{
    const auto byKey = EntriesByKey(record);
    for (const FilePlan& file : plan.files) {
        if (file.decision == FileDecision::New)
            continue;
        const std::string name = EntryNameOf(file.file, codePage);
        const auto it = name.empty() ? byKey.end() : byKey.find(std::string(MatchKey(name)));
        if (it == byKey.end() || it->second->name == name)
            continue;
        const std::string old = platform::CodePageToUtf8(it->second->name, codePage).value_or(it->second->name);
        plan.warnings.push_back(
            {WarningKind::RenameKeepsOldFile, {file.file.m_strFileName, file.file.m_strFileTitle + ".zip", old}});
    }
}

// A new archive named as a removed one but for letter case: the manifest's keys tell them
// apart, a Windows server or client does not.
void WarnCaseOnlyRenames(ReleasePlan& plan)
{
    std::unordered_map<std::string, const std::string*> removedByUpper;
    for (const std::string& archive : plan.removed)
        removedByUpper.emplace(UpperCasedName(archive), &archive);
    for (const FilePlan& file : plan.files) {
        if (file.decision != FileDecision::New)
            continue;
        const std::string archive = file.file.m_strFileTitle + ".zip";
        const auto it = removedByUpper.find(UpperCasedName(archive));
        if (it != removedByUpper.end())
            plan.warnings.push_back({WarningKind::CaseOnlyRename, {file.file.m_strFileName, archive, *it->second}});
    }
}

// True when `package` holds exactly the files of `plans`: the same entry names, sizes and
// CRC-32s. The CRCs are read only when names and sizes already agree.
bool HoldsRelease(const ReleaseRecord& package, std::vector<FilePlan>& plans, const std::string& codePage,
                  unsigned jobs, const SourceExaminer& examine)
{
    if (package.entries.size() != plans.size())
        return false;
    std::unordered_map<std::string_view, const RecordEntry*> byName;
    for (const auto& entry : package.entries)
        byName.emplace(entry.name, &entry);
    std::vector<const RecordEntry*> matched;
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        const auto it = byName.find(EntryNameOf(plans[i].file, codePage));
        if (it == byName.end() || it->second->size != plans[i].file.m_nFileSize)
            return false;
        matched.push_back(it->second);
        all.push_back(i);
    }
    ChecksumPlans(plans, all, jobs, examine);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (!plans[i].crc || *plans[i].crc != matched[i]->crc)
            return false;
    }
    return true;
}

// The package this publish would write may replace one of the same release only: another
// release's package is the only copy of what that release's new installs get.
void CheckPackageName(const PublishInputs& in, const ReleaseRecord& record, ReleasePlan& plan)
{
    if (!WritesPackage(in))
        return;
    const std::string path = InFolder(in.strFullPackageDir, FullPackageName(in.fields));
    const auto st = platform::Stat(path);
    if (!st || st->type != platform::FileType::File)
        return;
    const ReleaseRecord existing = record.status == RecordStatus::Read && record.strPath == path
                                       ? record
                                       : ReadPackageRecord(path);
    // An archive we cannot read holds no release anyone could install: it may be replaced.
    if (existing.status != RecordStatus::Read)
        return;
    if (!HoldsRelease(existing, plan.files, in.strCodepage, in.nJobs, in.examineSource))
        plan.refusals.push_back({RefusalKind::PackageOfOtherRelease, PublishField::MaxVersion, {path}});
}

std::vector<std::string> RemovedArchives(const std::vector<CLocalFileInfo>& files, const CReleaseManifest& previous)
{
    std::unordered_set<std::string> kept;
    for (const auto& file : files)
        kept.insert(file.m_strFileTitle + ".zip");
    std::vector<std::string> removed;
    std::unordered_set<std::string> said;
    for (const auto& entry : previous.m_arrZipFile) {
        if (!kept.contains(entry.m_strName) && said.insert(entry.m_strName).second)
            removed.push_back(entry.m_strName);
    }
    return removed;
}

// `previous` without the archives whose names are no plain file names, one warning for each
// such name: no archive of a folder has one, so no file pairs with it and none was removed.
CReleaseManifest WithUsableArchiveNames(const CReleaseManifest& previous, std::vector<Warning>& warnings)
{
    CReleaseManifest usable = previous;
    std::unordered_set<std::string> said;
    std::erase_if(usable.m_arrZipFile, [&](const CZipFileInfo& entry) {
        if (IsUsableFileName(entry.m_strName))
            return false;
        if (said.insert(entry.m_strName).second)
            warnings.push_back({WarningKind::PreviousArchiveNameUnusable, {entry.m_strName}});
        return true;
    });
    return usable;
}

std::optional<unsigned long long> NumberOf(std::string_view part)
{
    if (part.empty() || part.size() > 18 || part.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoull(std::string(part));
}

}  // namespace

std::vector<FilePlan> PlanPublish(const std::vector<CLocalFileInfo>& inventory,
                                  const CReleaseManifest& previous)
{
    // First entry per key wins: emplace keeps the earlier one.
    std::unordered_map<std::string_view, const CZipFileInfo*> firstByKey;
    firstByKey.reserve(previous.m_arrZipFile.size());
    for (const auto& entry : previous.m_arrZipFile)
        firstByKey.emplace(MatchKey(entry.m_strName), &entry);

    std::vector<FilePlan> plans;
    plans.reserve(inventory.size());
    for (const auto& file : inventory) {
        FilePlan plan{file, FileDecision::New, {}, {}};
        const auto it = firstByKey.find(MatchKey(file.m_strFileName));
        if (it != firstByKey.end()) {
            plan.strPreviousTime = it->second->m_strCreateTime;
            plan.decision = IsLaterThan(file.m_strLastWriteTime, plan.strPreviousTime)
                                ? FileDecision::Changed
                                : FileDecision::Unchanged;
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

std::vector<FilePlan> FilesToRetime(const ReleasePlan& plan)
{
    std::vector<FilePlan> files;
    for (const FilePlan& p : plan.files) {
        // The warned ones: read, and found to differ from what clients hold.
        if (p.decision != FileDecision::Content || !p.crc)
            continue;
        const auto st = platform::Stat(p.file.m_strFilePath);
        if (st && !st->link && st->type == platform::FileType::File)
            files.push_back(p);
    }
    return files;
}

std::optional<bool> VersionIsGreater(const std::string& later, const std::string& earlier)
{
    std::string_view a = later, b = earlier;
    while (!a.empty() || !b.empty()) {
        const auto cut = [](std::string_view& s) {
            const auto dot = s.find('.');
            const std::string_view part = s.substr(0, dot);
            s = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
            return part;
        };
        const std::string_view pa = cut(a), pb = cut(b);
        const auto na = pa.empty() ? std::optional<unsigned long long>(0) : NumberOf(pa);
        const auto nb = pb.empty() ? std::optional<unsigned long long>(0) : NumberOf(pb);
        if (na && nb) {
            if (*na != *nb)
                return *na > *nb;
        } else if (pa != pb) {
            return std::nullopt;
        }
    }
    return false;
}

ReleasePlan PlanRelease(const PublishInputs& given, const std::vector<CLocalFileInfo>& files,
                        const CReleaseManifest& named)
{
    const PublishInputs in = Normalized(given);
    ReleasePlan plan;
    const CReleaseManifest previous = WithUsableArchiveNames(named, plan.warnings);
    plan.files = PlanPublish(files, previous);
    plan.removed = RemovedArchives(files, previous);
    const bool anyUnchanged = std::any_of(plan.files.begin(), plan.files.end(), [](const FilePlan& p) {
        return p.decision == FileDecision::Unchanged;
    });
    const bool anyPaired = std::any_of(plan.files.begin(), plan.files.end(), [](const FilePlan& p) {
        return p.decision != FileDecision::New;
    });
    ReleaseRecord record;
    // Read for every paired file, changed ones too: a rename shows only there.
    if (anyPaired)
        record = ReadReleaseRecord(HasPackageFolder(in) ? in.strFullPackageDir : std::string(), previous);
    if (anyUnchanged) {
        plan.contents = ContentsOf(record);
        if (record.status == RecordStatus::Read)
            CheckContents(record, in.strCodepage, in.nJobs, in.examineSource, plan);
    }
    if (record.status == RecordStatus::Read)
        WarnRenames(record, in.strCodepage, plan);
    WarnCaseOnlyRenames(plan);
    // Without an archive in the previous manifest no release went out under its version: a
    // first app.xml written by hand names the version it starts at, and nothing collides.
    if (!previous.m_arrZipFile.empty() && !previous.m_strMaxVer.empty() &&
        VersionIsGreater(in.fields.strMaxVer, previous.m_strMaxVer) == false)
        plan.warnings.push_back({WarningKind::VersionNotRaised, {previous.m_strMaxVer, in.fields.strMaxVer}});
    CheckPackageName(in, record, plan);
    return plan;
}

}  // namespace ferrowind
