#include "publish_checks.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "code_pages.h"
#include "file.h"
#include "publish_inputs.h"
#include "exclude_patterns.h"
#include "file_name_rules.h"
#include "package_step.h"
#include "sys.h"
#include "temporary_names.h"
#include "zip_writer.h"

namespace ferrowind {

namespace {

bool IsDirectory(const std::string& path)
{
    const auto st = platform::Stat(path);
    return st && st->type == platform::FileType::Directory;
}

}  // namespace

std::optional<Refusal> CheckNoServerFolder(PublishField field, const std::string& dir)
{
    // Clearing the server's folder would take every client's archives; only an upload writes
    // these two there (app.xml.previous also where an older upload left no mark).
    for (const std::string_view sign : {kServerMarkName, std::string_view(kUploadPreviousAppXml)}) {
        const std::string path = dir + platform::kPathSeparator + std::string(sign);
        if (platform::Stat(path))
            return Refusal{RefusalKind::ServerFolder, field, {dir, path}};
    }
    return std::nullopt;
}

namespace {

std::optional<Refusal> CheckPublishingDirectory(PublishField field, const std::string& dir,
                                                const std::string& sourceDir,
                                                const std::string& toolDir)
{
    if (!IsDirectory(dir))
        return Refusal{RefusalKind::NotADirectory, field, {dir}};
    if (auto server = CheckNoServerFolder(field, dir))
        return server;
    // An empty source field is refused on its own; "" would resolve to the current folder.
    if (!sourceDir.empty() && platform::IsSameOrInside(sourceDir, dir))
        return Refusal{RefusalKind::HoldsSource, field, {dir}};
    const std::string appXml = platform::ResolvedPath(toolDir + platform::kPathSeparator + "app.xml");
    if (platform::IsSameOrInside(appXml, dir))
        return Refusal{RefusalKind::HoldsPreviousRelease, field, {dir, appXml}};
    return std::nullopt;
}

// A missing or unreadable source would publish an empty release over the last good one; the
// tool directory as the source would ship the previous app.xml, ferrowind.ini and the lock.
std::optional<Refusal> CheckSourceDirectory(const std::string& dir, const std::string& toolDir)
{
    if (!IsDirectory(dir))
        return Refusal{RefusalKind::NotADirectory, PublishField::SourceDir, {dir}};
    platform::SysError error;
    if (!platform::CanListDirectory(dir, &error))
        return Refusal{RefusalKind::UnreadableDirectory, PublishField::SourceDir, {dir, error.message}};
    if (toolDir.empty())
        return std::nullopt;
    // By identity, not by spelling: a link to either folder, or an app.xml that is a link into
    // the source or another name of the source's own app.xml, is the same folder.
    const std::string appXml = toolDir + platform::kPathSeparator + "app.xml";
    const std::string resolved = platform::ResolvedPath(appXml);
    const auto cut = std::find_if(resolved.rbegin(), resolved.rend(), platform::IsPathSeparator);
    const std::size_t folderEnd = static_cast<std::size_t>(resolved.rend() - cut) - 1;
    const std::string appXmlFolder = cut == resolved.rend() ? std::string() : resolved.substr(0, folderEnd);
    if (platform::IsSameFile(dir, toolDir) || (!appXmlFolder.empty() && platform::IsSameFile(dir, appXmlFolder)) ||
        platform::IsSameFile(dir + platform::kPathSeparator + "app.xml", appXml))
        return Refusal{RefusalKind::SourceIsToolDirectory, PublishField::SourceDir, {dir, toolDir}};
    return std::nullopt;
}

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
    // A code page outside the table is refused by its name alone; one of it that this system
    // lacks, with the system's reason.
    if (!platform::FindEntryCodePage(codePage))
        return Refusal{RefusalKind::UnknownCodePage, PublishField::CodePage, {codePage}};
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

}  // namespace

bool HasPackageFolder(const PublishInputs& in)
{
    return !in.strFullPackageDir.empty() && IsDirectory(in.strFullPackageDir);
}

bool WritesPackage(const PublishInputs& in)
{
    return HasPackageFolder(in) && IsUsablePackageName(FullPackageName(in.fields));
}

std::optional<Warning> PackageNameWarning(const PublishInputs& in)
{
    if (!HasPackageFolder(in))
        return std::nullopt;
    const std::string name = FullPackageName(in.fields);
    if (!IsUsablePackageName(name))
        return Warning{WarningKind::PackageNameUnusable, {name}};
    if (const std::string spelled = SpelledPackageName(in.fields); spelled != name)
        return Warning{WarningKind::PackageNameReplaced, {name, spelled}};
    return std::nullopt;
}

namespace {

std::optional<Refusal> CheckPackage(const PublishInputs& in)
{
    // Even when its name leaves the package out: clearing would still delete the older ones.
    if (!HasPackageFolder(in))
        return std::nullopt;
    // Clearing would delete it, or the next release would take it for one of its files.
    for (const std::string* folder : {&in.strTestDir, &in.strProductDir, &in.strSourceDir}) {
        if (!folder->empty() && platform::IsSameOrInside(in.strFullPackageDir, *folder))
            return Refusal{RefusalKind::PackageFolderInside, PublishField::FullPackageDir,
                           {in.strFullPackageDir, *folder}};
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
    const bool sourceOk = !in.strSourceDir.empty() && add(CheckSourceDirectory(in.strSourceDir, in.strToolDir));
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

    if (auto named = PackageNameWarning(inputs))
        selection.warnings.push_back(std::move(*named));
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

}  // namespace ferrowind
