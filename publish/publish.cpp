#include "publish.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "app_xml_writer.h"
#include "clear_directory.h"
#include "file.h"
#include "publish_lock.h"
#include "source_rules.h"
#include "sys.h"
#include "temporary_names.h"
#include "zip_writer.h"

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

bool IsDirectory(const std::string& path)
{
    const auto st = platform::Stat(path);
    return st && st->type == platform::FileType::Directory;
}

std::optional<Refusal> CheckPublishingDirectory(PublishField field, const std::string& dir,
                                                const std::string& sourceDir,
                                                const std::string& toolDir)
{
    if (!IsDirectory(dir))
        return Refusal{RefusalKind::NotADirectory, field, {dir}};
    // An empty source field is refused on its own; "" would resolve to the current folder.
    if (!sourceDir.empty() && platform::IsSameOrInside(sourceDir, dir))
        return Refusal{RefusalKind::HoldsSource, field, {dir}};
    const std::string appXml = platform::ResolvedPath(toolDir + platform::kPathSeparator + "app.xml");
    if (platform::IsSameOrInside(appXml, dir))
        return Refusal{RefusalKind::HoldsPreviousRelease, field, {dir, appXml}};
    return std::nullopt;
}

// A missing or unreadable source would publish an empty release over the last good one.
std::optional<Refusal> CheckSourceDirectory(const std::string& dir)
{
    if (!IsDirectory(dir))
        return Refusal{RefusalKind::NotADirectory, PublishField::SourceDir, {dir}};
    platform::SysError error;
    if (!platform::CanListDirectory(dir, &error))
        return Refusal{RefusalKind::UnreadableDirectory, PublishField::SourceDir, {dir, error.message}};
    return std::nullopt;
}

void AppendFailures(std::vector<Failure>& to, std::vector<Failure> from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

void AppendWarnings(std::vector<Warning>& to, std::vector<Warning> from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// A folder typed with a closing separator (test\) would otherwise give test\\a.zip, which a
// long-form Windows path rejects. A root keeps its separator: "C:" alone is another folder.
std::string WithoutClosingSeparators(std::string path)
{
    const auto isDriveRoot = [&path] { return path.size() == 3 && path[1] == ':'; };
    while (path.size() > 1 && platform::IsPathSeparator(path.back()) && !isDriveRoot())
        path.pop_back();
    return path;
}

// The inputs with every folder field as the rest of the publish joins names onto it.
PublishInputs Normalized(const PublishInputs& inputs)
{
    PublishInputs in = inputs;
    for (std::string* dir : {&in.strToolDir, &in.strSourceDir, &in.strTestDir, &in.strProductDir, &in.strFullPackageDir})
        *dir = WithoutClosingSeparators(std::move(*dir));
    return in;
}

// One file to pack. Its writer stays open while threads take its blocks; the thread that
// sees the last of them leave finishes the archive.
struct PackJob {
    std::size_t nPlan = 0;  // index into the plans
    std::size_t nJob = 0;   // index among the files packed, for the temporary names
    std::unique_ptr<ZipWriter> writer;
    FileResult result;
    bool started = false;    // the archive was created and its entry begun (or that failed)
    bool exhausted = false;  // no block is left to take
    unsigned nPacking = 0;   // threads inside PackBlock
    std::uint64_t nBytesReported = 0;
};

std::string InFolder(const std::string& dir, const std::string& name)
{
    return dir + platform::kPathSeparator + name;
}

// Creates the archive and its product copy, under their temporary names, and begins its
// entry; false when either could not be created (the result says why).
bool StartPack(PackJob& job, const FilePlan& plan, const PublishInputs& inputs)
{
    FileResult& result = job.result;
    result.strFileName = plan.file.m_strFileName;
    result.strArchive = plan.file.m_strFileTitle + ".zip";
    result.decision = plan.decision;
    const std::string temporaryName = TemporaryArchiveName(job.nJob);
    const std::string testTemporary = InFolder(inputs.strTestDir, temporaryName);
    const std::string productTemporary = InFolder(inputs.strProductDir, temporaryName);
    job.writer = ZipWriter::CreateNew(testTemporary, productTemporary, inputs.strCodepage);
    if (!job.writer) {
        ZipCause cause = ZipWriter::LastErrorCause();
        const bool copy = cause.archive == productTemporary;
        if (copy)
            platform::RemoveFile(testTemporary);  // ours, created just before the copy failed
        result.ok = false;
        result.failure = {copy ? FailureKind::ArchiveNotCopied : FailureKind::ArchiveNotCreated, result.strFileName,
                          copy ? InFolder(inputs.strProductDir, result.strArchive)
                               : InFolder(inputs.strTestDir, result.strArchive),
                          copy ? cause.system : ZipWriter::LastErrorDetail(), std::move(cause)};
        return false;
    }
    // A failure to begin is reported again by FinishFile, where every outcome is handled.
    return job.writer->BeginFile(plan.file.m_strFileName, plan.file.m_strFilePath) == ZipWriter::kOk;
}

// Completes the archive and its product copy. Each takes its own name only once it is whole,
// so an archive under its name is always complete; a failed archive is removed from both.
void FinishPack(PackJob& job, const PublishInputs& inputs)
{
    FileResult& result = job.result;
    if (!job.writer)
        return;  // never created; StartPack said why
    const std::string temporaryName = TemporaryArchiveName(job.nJob);
    const std::string testTemporary = InFolder(inputs.strTestDir, temporaryName);
    const std::string testPath = InFolder(inputs.strTestDir, result.strArchive);
    const std::string productTemporary = InFolder(inputs.strProductDir, temporaryName);
    const std::string productPath = InFolder(inputs.strProductDir, result.strArchive);
    std::uint32_t code = job.writer->FinishFile();
    ZipCause cause = ZipWriter::LastErrorCause();
    const std::uint32_t closeCode = job.writer->Close();
    job.writer.reset();
    if (code == ZipWriter::kOk && closeCode != ZipWriter::kOk) {
        code = closeCode;
        cause = ZipWriter::LastErrorCause();
    }
    if (code != ZipWriter::kOk) {
        // A broken archive must not stay where it could be shipped; both files are ours.
        platform::RemoveFile(testTemporary);
        platform::RemoveFile(productTemporary);
        result.ok = false;
        if (cause.archive == productTemporary) {
            result.failure = {FailureKind::ArchiveNotCopied, result.strFileName, productPath, cause.system,
                              std::move(cause)};
            return;
        }
        // The writer's codes tell the name, the source and the archive apart.
        const FailureKind kind = code == ZipWriter::kBadArgument ? FailureKind::EntryNameRejected
                                 : code == ZipWriter::kOpenFailed ? FailureKind::SourceNotRead
                                                                  : FailureKind::ArchiveNotWritten;
        result.failure = {kind, result.strFileName, testPath, ZipCauseText(cause), std::move(cause)};
        return;
    }

    platform::SysError error;
    if (!platform::RenameFile(testTemporary, testPath, &error)) {
        platform::RemoveFile(testTemporary);  // best effort: the failure below is what the user must see
        platform::RemoveFile(productTemporary);
        result.ok = false;
        result.failure = {FailureKind::ArchiveNotPlaced, result.strFileName, testPath, error.message};
        return;
    }
    if (!platform::RenameFile(productTemporary, productPath, &error)) {
        platform::RemoveFile(productTemporary);
        result.ok = false;
        result.failure = {FailureKind::ArchiveNotPlaced, result.strFileName, productPath, error.message};
    }
}

}  // namespace

namespace {

// A build given no release host keeps the example host, so the URLs keep their layout.
std::string ReleaseHost()
{
    return BuiltInHostIsPlaceholder() ? std::string("update.example.com") : std::string(FERROWIND_RELEASE_HOST);
}

}  // namespace

bool BuiltInHostIsPlaceholder() { return std::string_view(FERROWIND_RELEASE_HOST).empty(); }
std::string TestBaseUrl() { return "http://" + ReleaseHost() + ":86/test/"; }
std::string ProductBaseUrl() { return "http://" + ReleaseHost() + ":86/product/"; }

std::string FieldLabel(PublishField field)
{
    switch (field) {
    case PublishField::SourceDir: return "程序目录";
    case PublishField::TestDir: return "测试目录";
    case PublishField::ProductDir: return "产品目录";
    case PublishField::ToolDir: return "工具目录";
    case PublishField::ProgramName: return "程序名称";
    case PublishField::MinVersion: return "最低版本";
    case PublishField::MaxVersion: return "最高版本";
    case PublishField::TestUrl: return "测试地址";
    case PublishField::ProductUrl: return "产品地址";
    case PublishField::CodePage: return "代码页";
    case PublishField::DownloadAddress: return "下载地址";
    case PublishField::FullPackageDir: return "全压缩包";
    }
    return {};
}

std::string FullPackageName(const ManifestFields& fields)
{
    std::string name = fields.strProgramName.empty() ? std::string("package") : fields.strProgramName;
    if (!fields.strMaxVer.empty())
        name += "-" + fields.strMaxVer;
    return name + ".zip";
}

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
        FilePlan plan{file, FileDecision::New, {}};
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

namespace {

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Every name the entry code page cannot carry: a character it lacks, or maps to another one
// (a best fit comes back as a different character), or more bytes than an entry name holds.
std::optional<Refusal> CheckCodePage(const std::string& codePage, const std::vector<CLocalFileInfo>& inventory)
{
    std::string ascii;
    for (char c = 0x20; c < 0x7F; ++c)
        ascii += c;
    platform::SysError error;
    const auto encoded = platform::Utf8ToCodePage(ascii, codePage, &error);
    if (!encoded)
        return Refusal{RefusalKind::UnknownCodePage, PublishField::CodePage, {codePage, error.message}};
    // Where printable ASCII is itself both ways, an ASCII name is carried as it stands; most
    // names of a release then need no conversion at all.
    const bool asciiAsItself = *encoded == ascii && platform::CodePageToUtf8(ascii, codePage) == ascii;

    Refusal outside{RefusalKind::NamesOutsideCodePage, PublishField::SourceDir, {codePage}};
    for (const auto& file : inventory) {
        const std::string& name = file.m_strFileName;
        bool carried = false;
        if (asciiAsItself && IsAscii(name)) {
            carried = name.size() <= ZipWriter::kMaxNameBytes;
        } else {
            const auto bytes = platform::Utf8ToCodePage(name, codePage);
            carried = bytes && bytes->size() <= ZipWriter::kMaxNameBytes &&
                      platform::CodePageToUtf8(*bytes, codePage) == name;
        }
        if (!carried)
            outside.names.push_back(name);
    }
    if (outside.names.size() > 1)  // the first is the code page
        return outside;
    return std::nullopt;
}

// Every set of files whose archives would be one file on Windows, which compares file names
// without regard to letter case; the same set shares one archive on Linux too, or gives
// archives the release server and the updater cannot keep apart.
std::optional<Refusal> CheckSharedArchives(const std::vector<CLocalFileInfo>& inventory)
{
    // Each file's first file of the same key; ".zip" is the same for all, so the titles decide.
    // The keys lie in one buffer: on 20,000 files one string each costs more than the mapping.
    std::string keys;
    std::vector<std::size_t> keyEnds;
    keyEnds.reserve(inventory.size());
    for (const auto& file : inventory) {
        AppendUpperCasedName(file.m_strFileTitle, keys);
        keyEnds.push_back(keys.size());
    }
    std::vector<std::size_t> first(inventory.size());
    bool shared = false;
    {
        std::unordered_map<std::string_view, std::size_t> firstOfKey;
        firstOfKey.reserve(inventory.size());
        for (std::size_t i = 0; i < inventory.size(); ++i) {
            const std::size_t begin = i == 0 ? 0 : keyEnds[i - 1];
            const std::string_view key = std::string_view(keys).substr(begin, keyEnds[i] - begin);
            first[i] = firstOfKey.emplace(key, i).first->second;
            shared = shared || first[i] != i;
        }
    }
    if (!shared)
        return std::nullopt;
    std::vector<std::size_t> members(inventory.size(), 0);
    for (const std::size_t f : first)
        ++members[f];
    Refusal refusal{RefusalKind::SharedArchive, PublishField::SourceDir, {}};
    std::vector<std::size_t> groupOf(inventory.size());  // set of each first file
    for (std::size_t i = 0; i < inventory.size(); ++i) {
        const std::size_t f = first[i];
        if (members[f] < 2)
            continue;
        if (f == i) {
            groupOf[i] = refusal.groups.size();
            refusal.groups.emplace_back();
        }
        refusal.groups[groupOf[f]].push_back(inventory[i].m_strFileName);
    }
    return refusal;
}

// All files of one kind at once, so the folder is put right in one go.
std::optional<Refusal> RefuseEach(RefusalKind kind, const std::vector<CLocalFileInfo>& inventory,
                                  bool (*refused)(const CLocalFileInfo&))
{
    Refusal refusal{kind, PublishField::SourceDir, {}};
    for (const auto& file : inventory) {
        if (refused(file))
            refusal.names.push_back(file.m_strFileName);
    }
    if (refusal.names.empty())
        return std::nullopt;
    return refusal;
}

// The package only when its folder exists: a form filled with TOOLDIR/zip must not stop a
// publish where no one made that folder.
bool WritesPackage(const PublishInputs& in)
{
    return !in.strFullPackageDir.empty() && IsDirectory(in.strFullPackageDir);
}

std::optional<Refusal> CheckPackage(const PublishInputs& in)
{
    if (!WritesPackage(in))
        return std::nullopt;
    // Clearing would delete it, or the next release would take it for one of its files.
    for (const std::string* folder : {&in.strTestDir, &in.strProductDir, &in.strSourceDir}) {
        if (!folder->empty() && platform::IsSameOrInside(in.strFullPackageDir, *folder))
            return Refusal{RefusalKind::PackageFolderInside, PublishField::FullPackageDir,
                           {in.strFullPackageDir, *folder}};
    }
    const std::string name = FullPackageName(in.fields);
    if (!IsUsableFileName(name) || !platform::FitsInOneFileName(name)) {
        // The version when the name is fine without it, else the program name.
        const std::string bare = FullPackageName({in.fields.strProgramName, {}, {}});
        const bool versionAtFault = IsUsableFileName(bare) && platform::FitsInOneFileName(bare);
        return Refusal{RefusalKind::UnusablePackageName,
                       versionAtFault ? PublishField::MaxVersion : PublishField::ProgramName, {name}};
    }
    return std::nullopt;
}

}  // namespace

std::vector<Refusal> CheckPublish(const PublishInputs& in, const std::vector<CLocalFileInfo>& inventory)
{
    // Every default folder lies in the tool directory: a mistyped one is the one thing to say.
    if (!in.strToolDir.empty() && !IsDirectory(in.strToolDir))
        return {Refusal{RefusalKind::NotADirectory, PublishField::ToolDir, {in.strToolDir}}};

    std::vector<Refusal> refusals;
    const auto add = [&refusals](std::optional<Refusal> r) {
        if (r)
            refusals.push_back(std::move(*r));
        return !r;
    };
    const std::pair<PublishField, const std::string*> fields[] = {
        {PublishField::SourceDir, &in.strSourceDir},
        {PublishField::TestDir, &in.strTestDir},
        {PublishField::ProductDir, &in.strProductDir},
    };
    for (const auto& [field, text] : fields) {
        if (text->empty())
            refusals.push_back(Refusal{RefusalKind::EmptyField, field, {}});
    }
    const bool sourceOk = !in.strSourceDir.empty() && add(CheckSourceDirectory(in.strSourceDir));
    // The folders' relations mean something only between folders that exist.
    const bool testOk = !in.strTestDir.empty() &&
                        add(CheckPublishingDirectory(PublishField::TestDir, in.strTestDir, in.strSourceDir, in.strToolDir));
    const bool productOk = !in.strProductDir.empty() &&
                           add(CheckPublishingDirectory(PublishField::ProductDir, in.strProductDir, in.strSourceDir,
                                                        in.strToolDir));
    if (testOk && productOk) {
        if (platform::IsSameFile(in.strTestDir, in.strProductDir))
            refusals.push_back(Refusal{RefusalKind::SameDirectory, PublishField::ProductDir, {in.strProductDir}});
        // Clearing the outer one would destroy the inner one before it is written.
        else if (platform::IsSameOrInside(in.strTestDir, in.strProductDir))
            refusals.push_back(
                Refusal{RefusalKind::InsideOther, PublishField::TestDir, {in.strTestDir, in.strProductDir}});
        else if (platform::IsSameOrInside(in.strProductDir, in.strTestDir))
            refusals.push_back(
                Refusal{RefusalKind::InsideOther, PublishField::ProductDir, {in.strProductDir, in.strTestDir}});
    }

    const std::pair<PublishField, const std::string*> written[] = {
        {PublishField::ProgramName, &in.fields.strProgramName},
        {PublishField::MinVersion, &in.fields.strMinVer},
        {PublishField::MaxVersion, &in.fields.strMaxVer},
        {PublishField::TestUrl, &in.strTestUrl},
        {PublishField::ProductUrl, &in.strProductUrl},
    };
    for (const auto& [field, text] : written) {
        if (!IsWritableField(*text))
            refusals.push_back(Refusal{RefusalKind::UnwritableField, field, {*text}});
    }
    add(CheckPackage(in));
    if (!sourceOk)
        return refusals;

    // Each of these would fail a file, or lose one, only after both folders were cleared.
    add(RefuseEach(RefusalKind::UnusableNames, inventory,
                   [](const CLocalFileInfo& f) { return !IsUsableFileName(f.m_strFileName); }));
    add(CheckCodePage(in.strCodepage, inventory));
    add(RefuseEach(RefusalKind::ArchiveNameTooLong, inventory,
                   [](const CLocalFileInfo& f) { return !platform::FitsInOneFileName(f.m_strFileTitle + ".zip"); }));
    add(CheckSharedArchives(inventory));
    add(RefuseEach(RefusalKind::SourceTooLarge, inventory,
                   [](const CLocalFileInfo& f) { return f.m_nFileSize > ZipWriter::kMaxSourceSize; }));
    return refusals;
}

SourceSelection SelectSources(const PublishInputs& given)
{
    const PublishInputs inputs = Normalized(given);
    SourceSelection selection;
    const std::string excludePath = inputs.strToolDir + platform::kPathSeparator + "exclude.txt";
    ExcludeFile excludeFile = ReadExcludeFile(excludePath);
    std::optional<Refusal> excludeRefusal;
    if (!excludeFile.ok)
        excludeRefusal = Refusal{RefusalKind::UnreadableExcludeFile, PublishField::ToolDir,
                                 {excludePath, excludeFile.strError}};
    else if (excludeFile.nBadLine != 0)
        excludeRefusal = Refusal{RefusalKind::ExcludeFileNotText, PublishField::ToolDir,
                                 {excludePath, std::to_string(excludeFile.nBadLine)}};
    std::vector<std::string> patterns = std::move(excludeFile.patterns);
    patterns.insert(patterns.end(), inputs.excludePatterns.begin(), inputs.excludePatterns.end());

    const std::string previousPath = inputs.strToolDir + platform::kPathSeparator + "app.xml";
    platform::SysError error;
    if (!platform::Stat(previousPath, &error) && error.NotFound())
        selection.warnings.push_back({WarningKind::NoPreviousRelease, {previousPath}});

    std::vector<CLocalFileInfo> listed =
        ListFiles(inputs.strSourceDir, &selection.skippedFolders, &selection.skippedOthers);
    selection.files.reserve(listed.size());
    for (auto& file : listed) {
        const bool excluded = std::any_of(patterns.begin(), patterns.end(), [&file](const std::string& p) {
            return MatchesPattern(p, file.m_strFileName);
        });
        if (excluded)
            selection.excluded.push_back(file.m_strFileName);
        else
            selection.files.push_back(std::move(file));
    }
    if (excludeRefusal) {
        // Without its patterns the names would be checked against files that are to be left out.
        selection.refusals = CheckPublish(inputs, {});
        selection.refusals.insert(selection.refusals.begin(), std::move(*excludeRefusal));
        return selection;
    }
    selection.refusals = CheckPublish(inputs, selection.files);
    return selection;
}

std::size_t PublishReport::ArchiveCount() const
{
    return static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(), [](const FileResult& f) { return f.ok; }));
}

bool PublishReport::Succeeded() const
{
    return refusals.empty() && failures.empty() && ArchiveCount() == files.size();
}

bool PublishReport::ReleaseComplete() const
{
    const auto package = [](const Failure& f) {
        return f.kind == FailureKind::PackageNotWritten || f.kind == FailureKind::PackageNotPlaced;
    };
    return refusals.empty() && ArchiveCount() == files.size() && std::all_of(failures.begin(), failures.end(), package);
}

std::size_t PublishReport::FailedCount() const
{
    return files.size() - ArchiveCount() + failures.size();
}

std::vector<Failure> PublishReport::AllFailures() const
{
    std::vector<Failure> all = failures;
    for (const auto& f : files) {
        if (!f.ok)
            all.push_back(f.failure);
    }
    return all;
}

namespace {

// The newest archive in the package folder, by its last-write time: the package a publish
// wrote there last, whatever its name. Empty when there is none.
std::string NewestPackage(const std::string& dir)
{
    const auto entries = platform::ListDirectory(dir);
    if (!entries)
        return {};
    const platform::DirEntry* newest = nullptr;
    for (const auto& entry : *entries) {
        const std::string& name = entry.name;
        const bool zip = name.size() > 4 && (name.ends_with(".zip") || name.ends_with(".ZIP"));
        if (!zip || entry.stat.type != platform::FileType::File)
            continue;
        if (!newest || entry.stat.writeTime > newest->stat.writeTime ||
            (entry.stat.writeTime == newest->stat.writeTime && entry.name > newest->name))
            newest = &entry;
    }
    return newest ? InFolder(dir, newest->name) : std::string();
}

// Writes the full package of a successful publish under a temporary name in its folder, then
// gives it its own name, replacing a package of that name; nothing else there is touched.
void WritePackage(const PublishInputs& inputs, const std::vector<FilePlan>& plans, const PackageProgress& progress,
                  PublishReport& report)
{
    std::vector<PackageMember> members;
    members.reserve(plans.size());
    for (const auto& plan : plans) {
        PackageMember member{plan.file.m_strFileName, plan.file.m_strFilePath, {}};
        if (plan.decision != FileDecision::Unchanged)
            member.strArchivePath = InFolder(inputs.strTestDir, plan.file.m_strFileTitle + ".zip");
        members.push_back(std::move(member));
    }
    PackageOptions options;
    options.strCodepage = inputs.strCodepage;
    options.nJobs = inputs.nJobs;
    options.strEarlierPackage = NewestPackage(inputs.strFullPackageDir);

    const std::string path = InFolder(inputs.strFullPackageDir, FullPackageName(inputs.fields));
    const std::string temporary = FreePackageTemporaryPath(inputs.strFullPackageDir);
    const PackageResult result = WriteFullPackage(members, options, temporary, progress);
    report.packageCounts = result.counts;
    if (!result.damagedEntries.empty()) {
        Warning damaged{WarningKind::EarlierPackageDamaged, {options.strEarlierPackage}};
        damaged.names.insert(damaged.names.end(), result.damagedEntries.begin(), result.damagedEntries.end());
        report.warnings.push_back(std::move(damaged));
    }
    if (result.code != ZipWriter::kOk) {
        platform::RemoveFile(temporary);  // best effort: the failure below is what the user must see
        report.failures.push_back({FailureKind::PackageNotWritten, {}, path, ZipCauseText(result.cause), result.cause});
        return;
    }
    platform::SysError error;
    if (!platform::RenameFile(temporary, path, &error)) {
        platform::RemoveFile(temporary);
        report.failures.push_back({FailureKind::PackageNotPlaced, {}, path, error.message});
        return;
    }
    report.strPackage = path;
}

void PublishSteps(const PublishInputs& given, const CReleaseManifest& previous,
                  const ProgressCallback& progress, const FileCallback& fileDone, PublishReport& report)
{
    const PublishInputs inputs = Normalized(given);
    // Listed once: the source lies outside both publishing directories (checked), so
    // clearing them and writing the manifests cannot change what this listing saw.
    SourceSelection selection = SelectSources(inputs);
    report.refusals = std::move(selection.refusals);
    report.excluded = std::move(selection.excluded);
    report.skippedFolders = std::move(selection.skippedFolders);
    report.skippedOthers = std::move(selection.skippedOthers);
    AppendWarnings(report.warnings, std::move(selection.warnings));
    if (!report.refusals.empty())
        return;
    // Held to the end: another run clearing these folders now would take this one's files.
    PublishLock lock;
    if (auto busy = TakePublishLock(inputs.strToolDir,
                                    {{PublishField::TestDir, inputs.strTestDir},
                                     {PublishField::ProductDir, inputs.strProductDir},
                                     {PublishField::FullPackageDir, WritesPackage(inputs) ? inputs.strFullPackageDir
                                                                                          : std::string()}},
                                    lock)) {
        report.refusals.push_back(std::move(*busy));
        return;
    }
    const std::vector<CLocalFileInfo> inventory = std::move(selection.files);

    AppendFailures(report.failures, ClearDirectory(inputs.strTestDir, false));
    AppendFailures(report.failures, ClearDirectory(inputs.strProductDir, false));

    const std::vector<FilePlan> plans = PlanPublish(inventory, previous);
    std::vector<std::size_t> work;  // indexes into plans, largest file first
    PublishProgress state;
    const bool package = WritesPackage(inputs);
    if (!inputs.strFullPackageDir.empty() && !package)
        report.strPackageFolderMissing = inputs.strFullPackageDir;
    if (package) {
        // Every file goes into the package once more.
        state.nFilesTotal += plans.size();
        for (const auto& plan : plans)
            state.nBytesTotal += plan.file.m_nFileSize;
    }
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (plans[i].decision == FileDecision::Unchanged) {
            ++report.nUnchanged;
            continue;
        }
        work.push_back(i);
        state.nBytesTotal += plans[i].file.m_nFileSize;
    }
    state.nFilesTotal += work.size();
    // Stable, so equal sizes keep listing order and every run schedules alike.
    std::stable_sort(work.begin(), work.end(), [&plans](std::size_t a, std::size_t b) {
        return plans[a].file.m_nFileSize > plans[b].file.m_nFileSize;
    });
    if (progress)
        progress(state);

    // One pool for every file, largest first: the threads share a large file's blocks
    // until none is left to take, and meanwhile or afterwards take the smaller files.
    std::vector<PackJob> jobs(work.size());
    std::size_t units = 0;
    for (std::size_t n = 0; n < work.size(); ++n) {
        jobs[n].nPlan = work[n];
        jobs[n].nJob = n;
        const std::uint64_t size = plans[work[n]].file.m_nFileSize;
        units += size >= ZipWriter::kBlockThreshold ? (size + ZipWriter::kBlockSize - 1) / ZipWriter::kBlockSize : 1;
    }
    std::mutex jobsMutex;
    std::vector<PackJob*> active;  // begun and not yet finished
    std::size_t nextJob = 0;
    std::mutex progressMutex;
    // Bytes of a job are counted as its blocks are packed, the rest when it is finished, so
    // the total ends at the listing's sum whatever the files did meanwhile.
    auto tell = [&](PackJob& job, std::uint64_t bytes, bool finished) {
        if (!progress && !(finished && fileDone))
            return;
        std::lock_guard lock(progressMutex);
        if (finished && fileDone)
            fileDone(job.result);
        if (!progress)
            return;
        const std::uint64_t size = plans[job.nPlan].file.m_nFileSize;
        const std::uint64_t left = size - std::min(size, job.nBytesReported);
        bytes = finished ? left : std::min(bytes, left);
        job.nBytesReported += bytes;
        state.nBytesDone += bytes;
        state.nFilesDone += finished ? 1 : 0;
        progress(state);
    };
    auto worker = [&] {
        for (;;) {
            PackJob* job = nullptr;
            bool opening = false;
            {
                std::lock_guard lock(jobsMutex);
                for (PackJob* j : active) {
                    if (j->started && !j->exhausted) {
                        job = j;
                        break;
                    }
                }
                if (!job) {
                    if (nextJob == jobs.size())
                        return;
                    job = &jobs[nextJob++];
                    active.push_back(job);
                    opening = true;
                }
                ++job->nPacking;
            }
            bool packable = true;
            if (opening) {
                packable = StartPack(*job, plans[job->nPlan], inputs);
                std::lock_guard lock(jobsMutex);
                job->started = true;
                job->exhausted = !packable;
            }
            std::optional<ZipWriter::PackedBlock> block;
            if (packable)
                block = job->writer->PackBlock();
            bool finish = false;
            {
                std::lock_guard lock(jobsMutex);
                if (!block || block->last)
                    job->exhausted = true;
                // The last thread to leave an exhausted job finishes it.
                finish = --job->nPacking == 0 && job->exhausted;
                if (finish)
                    active.erase(std::find(active.begin(), active.end(), job));
            }
            if (finish) {
                FinishPack(*job, inputs);
                tell(*job, 0, true);
            } else if (block) {
                tell(*job, block->bytesRead, false);
            }
        }
    };
    unsigned jobsWanted = inputs.nJobs ? inputs.nJobs : std::max(1u, std::thread::hardware_concurrency());
    const auto nThreads = static_cast<unsigned>(std::min<std::size_t>(jobsWanted, units));
    if (nThreads <= 1) {
        worker();
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(nThreads);
        try {
            for (unsigned j = 0; j < nThreads; ++j)
                pool.emplace_back(worker);
        } catch (const std::system_error&) {
            // No more threads to be had: the ones running, or this one, do the rest.
            if (pool.empty())
                worker();
        }
    }

    // Moved straight into the report in listing order: on 20,000 files a copy in between, or
    // a list grown by doubling, costs more in fresh pages than the results are worth.
    constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);
    std::vector<std::size_t> jobOfPlan(plans.size(), kNoJob);
    for (std::size_t n = 0; n < jobs.size(); ++n)
        jobOfPlan[jobs[n].nPlan] = n;
    report.files.reserve(report.files.size() + jobs.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (plans[i].decision == FileDecision::Unchanged || jobOfPlan[i] == kNoJob)
            continue;
        report.files.push_back(std::move(jobs[jobOfPlan[i]].result));
    }

    // A folder holding app.xml is a complete release: the manifest goes in last, and not at
    // all after a failure, so a run that did not finish never looks finished.
    if (!report.failures.empty() || report.FailedCount() != 0)
        return;
    for (const auto& [dir, url] : {std::pair{&inputs.strTestDir, &inputs.strTestUrl},
                                   std::pair{&inputs.strProductDir, &inputs.strProductUrl}}) {
        const SaveResult saved = WriteAppXml(*dir, *url, inputs.fields, inventory, previous.m_arrRunExe);
        if (!saved) {
            const FailureKind kind = saved.step == SaveStep::CreateTemporary ? FailureKind::ManifestNotCreated
                                     : saved.step == SaveStep::Replace      ? FailureKind::ManifestNotReplaced
                                                                            : FailureKind::ManifestNotWritten;
            report.failures.push_back({kind, {}, saved.path, saved.reason});
            return;  // the product folder too stays without one: the run failed
        }
    }
    if (package) {
        const auto told = [&](std::uint64_t bytes) {
            if (!progress)
                return;
            std::lock_guard lock(progressMutex);
            state.nBytesDone += bytes;
            ++state.nFilesDone;
            progress(state);
        };
        WritePackage(inputs, plans, told, report);
    }
}

}  // namespace

PublishReport Publish(const PublishInputs& inputs, const CReleaseManifest& previous,
                      const ProgressCallback& progress, const FileCallback& fileDone)
{
    PublishReport report;
    try {
        PublishSteps(inputs, previous, progress, fileDone, report);
    } catch (const std::bad_alloc&) {
        // Whatever was done so far stays reported; the run must not look like a success.
        report.failures.push_back({FailureKind::OutOfMemory, {}, {}, {}});
    }
    return report;
}

}  // namespace ferrowind
