/*
 * Finds the previous release's full package and reads its directory into a record of names, sizes
 * and CRCs. The search tries the expected name first and falls back on the newest archive; the
 * chosen path goes through ReadPackageRecord, which reports a failure in the record's status.
 * EntriesByKey turns a record into a lookup that points back into it.
 */
#include "release_record.h"

#include <utility>

#include "file.h"
#include "file_name_rules.h"
#include "publish.h"
#include "publish_inputs.h"
#include "zip_directory.h"

namespace ferrowind {

namespace {


bool IsRegularFile(const std::string& path)
{
    const auto st = platform::Stat(path);
    return st && st->type == platform::FileType::File;
}

}  // namespace

std::string NewestPackage(const std::string& dir)
{
    // A folder that cannot be listed gives the same empty path as one without archives.
    const auto entries = platform::ListDirectory(dir);
    if (!entries)
        return {};
    const platform::DirEntry* newest = nullptr;
    for (const auto& entry : *entries) {
        const std::string& name = entry.name;
        const bool zip = name.size() > 4 && (name.ends_with(".zip") || name.ends_with(".ZIP"));
        if (!zip || entry.stat.type != platform::FileType::File)
            continue;
        // On equal times the greater name wins, b.zip over a.zip, so the order of the listing does
        // not decide.
        if (!newest || entry.stat.writeTime > newest->stat.writeTime ||
            (entry.stat.writeTime == newest->stat.writeTime && entry.name > newest->name))
            newest = &entry;
    }
    return newest ? InFolder(dir, newest->name) : std::string();
}

ReleaseRecord ReadPackageRecord(const std::string& path)
{
    ReleaseRecord record;
    record.strPath = path;
    // Set up front so that each early return below reports a failure; Read replaces it once the
    // entries are in.
    record.status = RecordStatus::Unreadable;
    platform::SysError error;
    const auto file = platform::File::OpenRead(path, &error);
    if (!file) {
        record.strProblem = error.message;
        return record;
    }
    // The size comes from the open file, not the path, so it fits the data being read even if the
    // path is replaced meanwhile.
    const auto st = file->Stat(&error);
    if (!st) {
        record.strProblem = error.message;
        return record;
    }
    const ZipDirectory dir = ReadZipDirectory(ReaderOf(*file), st->size);
    if (dir.problem.kind != ZipProblemKind::None) {
        record.zipProblem = dir.problem;
        return record;
    }
    record.entries.reserve(dir.entries.size());
    for (const auto& e : dir.entries)
        record.entries.push_back({e.name, e.uncompressedSize, e.crc});
    record.status = RecordStatus::Read;
    return record;
}

ReleaseRecord ReadReleaseRecord(const std::string& packageDir, const CReleaseManifest& previous)
{
    if (packageDir.empty() || !platform::Stat(packageDir))
        return {};
    // A program name from app.xml is anyone's text: only a plain file name is looked for.
    const std::string named =
        FullPackageName({previous.m_strProgramName, previous.m_strMinVer, previous.m_strMaxVer});
    const bool usable = IsUsableFileName(named);
    std::string path = usable ? InFolder(packageDir, named) : std::string();
    if (path.empty() || !IsRegularFile(path))
        path = NewestPackage(packageDir);
    if (path.empty())
        return {RecordStatus::NoPackage, packageDir, {}, {}, {}};
    return ReadPackageRecord(path);
}

std::unordered_map<std::string, const RecordEntry*> EntriesByKey(const ReleaseRecord& record)
{
    std::unordered_map<std::string, const RecordEntry*> byKey;
    byKey.reserve(record.entries.size());
    for (const auto& entry : record.entries) {
        // The "." byte is never part of a multi-byte character in the entry code pages.
        const auto dot = entry.name.rfind('.');
        // a.b.zip gives the key a.b, and a name without a dot is its own key. The pointers lead
        // into the record's entries, so the record must outlive the map and stay unchanged.
        byKey.emplace(dot == std::string::npos ? entry.name : entry.name.substr(0, dot), &entry);
    }
    return byKey;
}

}  // namespace ferrowind
