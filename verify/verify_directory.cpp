#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

#include <pugixml.hpp>
#include <zlib.h>

#include "file.h"
#include "exclude_patterns.h"
#include "file_inventory.h"
#include "file_name_rules.h"
#include "folder_paths.h"
#include "release_manifest.h"
#include "sys.h"
#include "temporary_names.h"
#include "text_decoding.h"
#include "verify_archive.h"
#include "verify_reading.h"

namespace ferrowind {
namespace {

using K = VerifyFindingKind;

std::size_t LineAt(std::string_view text, std::size_t offset)
{
    const auto upTo = text.substr(0, offset);
    return 1 + static_cast<std::size_t>(std::count(upTo.begin(), upTo.end(), '\n'));
}

bool IsUtf8Name(std::string name)
{
    std::erase_if(name, [](char c) { return c == '-' || c == '_'; });
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
    return name == "UTF8";
}

// Why the manifest is not well-formed XML; nothing when it is. A reader of the manifest
// rejects the whole file for any of these, so none may pass as a warning.
std::optional<VerifyFinding> ManifestProblem(const std::string& path, const std::string& bytes)
{
    const auto problem = [&path](K kind, std::vector<std::string> details = {}) {
        return VerifyFinding{kind, path, std::move(details)};
    };
    std::string_view text = bytes;
    const bool wide = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_declaration);
    // Characters are checked where the text is UTF-8, as every manifest we write is; a file
    // declaring another encoding is left to the parser.
    const pugi::xml_node declaration = document.first_child();
    const std::string declared = declaration.type() == pugi::node_declaration
                                     ? declaration.attribute("encoding").value() : "";
    if (!wide && (declared.empty() || IsUtf8Name(declared))) {
        const std::size_t bad = FindNonXmlCharacter(text);
        if (bad != std::string_view::npos)
            return problem(K::ManifestBadCharacter,
                           {std::to_string(LineAt(text, bad)), PrintableText(text.substr(bad, 1))});
    }
    if (!parsed)
        return problem(K::ManifestNotParsed,
                       {parsed.description(),
                        std::to_string(LineAt(bytes, static_cast<std::size_t>(parsed.offset)))});
    int elements = 0;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element)
            ++elements;
        else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            return problem(K::ManifestTextOutsideRoot);
    }
    if (elements != 1)
        return problem(elements == 0 ? K::ManifestNoRoot : K::ManifestManyRoots);
    return std::nullopt;
}

// The entry's time as app.xml would write it: to the second when the extended timestamp
// agrees with the DOS time, else to DOS time's two seconds; empty for a date that is none.
std::string ArchiveTime(const verify::ArchiveEntry& t)
{
    const int year = 1980 + (t.dosDate >> 9);
    const unsigned month = t.dosDate >> 5 & 0x0F;
    const unsigned day = t.dosDate & 0x1F;
    const std::int64_t second = verify::ExactSecond(t.dosTime, t.unixTime).value_or((t.dosTime & 0x1F) * 2);
    const auto dayStart = ParseTimeString(std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day));
    if (!dayStart)
        return {};
    return TimeString(*dayStart + (t.dosTime >> 11) * 3600 + (t.dosTime >> 5 & 0x3F) * 60 + second, 0);
}

// The manifest's own problems: missing, unreadable, not well-formed.
// True when app.xml is there and sound, so that what it names means something.
bool CheckManifest(const std::string& manifestPath, std::vector<VerifyFinding>& problems)
{
    if (!platform::Stat(manifestPath)) {
        // app.xml goes in last, and only when the whole release went in before it.
        problems.push_back({K::ManifestMissing, manifestPath, {}});
    } else if (auto bytes = platform::ReadWholeFile(manifestPath); !bytes) {
        problems.push_back({K::ManifestUnreadable, manifestPath, {}});
    } else if (auto problem = ManifestProblem(manifestPath, *bytes)) {
        problems.push_back(std::move(*problem));
    } else {
        return true;
    }
    return false;
}

// A delta release's product folder lacks the unchanged archives; the server's folder must
// not, or the updater fetches an archive that is not there.
void CheckComplete(const std::string& directory, const CReleaseManifest& release, std::vector<VerifyFinding>& problems)
{
    const std::int64_t summerShift = platform::SummerTimeShift().value_or(0);
    std::unordered_set<std::string> reported;
    for (const auto& entry : release.m_arrZipFile) {
        // A name that is no file name of this folder is the manifest's problem, said once.
        if (!IsUsableFileName(entry.m_strName) || !reported.insert(entry.m_strName).second)
            continue;
        const std::string path = directory + platform::kPathSeparator + entry.m_strName;
        const auto st = platform::Stat(path);
        if (!st) {
            problems.push_back({K::ArchiveMissing, path, {}});
            continue;
        }
        if (st->link || st->type != platform::FileType::File) {
            // The listing says what lies under a name ending in ".zip"; another one, here.
            if (auto odd = verify::NotRegularFileProblem(path); odd && !verify::EndsWithZip(entry.m_strName))
                problems.push_back(std::move(*odd));
            continue;
        }
        // An archive whose new copy never reached the server is the previous release's.
        const auto time = verify::ReadArchiveEntry(path);
        if (!time)
            continue;  // not a one-entry archive: VerifyArchive says so
        const BuildTime build =
            CompareBuildTime(entry.m_strCreateTime, time->dosTime, time->dosDate, time->unixTime, summerShift);
        if (build == BuildTime::Older || build == BuildTime::Newer)
            problems.push_back({build == BuildTime::Older ? K::OlderBuild : K::NewerBuild, path,
                                {ArchiveTime(*time), entry.m_strCreateTime, std::to_string(time->dosDate)}});
    }
}

// The CRC-32 and size of a file's bytes; false, with the system's text, when it cannot be read.
bool FileCrc(const std::string& path, std::uint32_t& crc, std::uint64_t& size, std::string& error)
{
    platform::SysError sysError;
    const auto file = platform::File::OpenRead(path, &sysError);
    if (!file) {
        error = sysError.message;
        return false;
    }
    std::vector<unsigned char> buffer(1 << 20);
    crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    size = 0;
    for (;;) {
        const auto got = file->ReadAt(buffer.data(), buffer.size(), size, &sysError);
        if (!got) {
            error = sysError.message;
            return false;
        }
        if (*got == 0)
            return true;
        crc = static_cast<std::uint32_t>(crc32(crc, buffer.data(), static_cast<uInt>(*got)));
        size += *got;
    }
}

std::string Hex8(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// The archive `path` against the source folder: it holds the file of its entry's name there,
// byte for byte as far as size and CRC-32 tell.
void CheckAgainstSource(const std::string& path, const std::string& sourceDir, const std::string& codePage,
                        std::vector<VerifyFinding>& problems)
{
    const auto entry = verify::ReadArchiveEntry(path);
    const auto name = entry ? platform::CodePageToUtf8(entry->name, codePage) : std::nullopt;
    if (!name)
        return;  // not a one-entry archive, or its name cannot be read: VerifyArchive says so
    // A name no file can have (a separator in it, say) is no file of the folder: it is never
    // looked up outside it.
    const std::string source = sourceDir + platform::kPathSeparator + *name;
    const auto st = IsUsableFileName(*name) ? platform::Stat(source) : std::nullopt;
    if (!st || st->type != platform::FileType::File) {
        problems.push_back({K::SourceFileMissing, path, {*name, sourceDir}});
        return;
    }
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::string error;
    if (!FileCrc(source, crc, size, error)) {
        problems.push_back({K::SourceNotRead, source, {error}});
        return;
    }
    if (size != entry->size || crc != entry->crc)
        problems.push_back({K::SourceDiffers, path,
                            {*name, std::to_string(entry->size), Hex8(entry->crc), source, std::to_string(size),
                             Hex8(crc)}});
}

// The release against the folder it was published from: every file there goes into an archive
// app.xml names, and every archive it names holds a file from there, the one it holds when the
// archive is in this folder. Else a client would not end with the source tree.
void CheckSource(const std::string& directory, const CReleaseManifest& release, const VerifyOptions& options,
                 std::vector<VerifyFinding>& problems)
{
    const std::string sourceDir = VerifiedPath(options.strSourceDir);
    const auto st = platform::Stat(sourceDir);
    if (!st || st->type != platform::FileType::Directory) {
        problems.push_back({K::SourceFolderMissing, sourceDir, {}});
        return;
    }
    std::unordered_set<std::string> sourceArchives;  // what the source's files are packed into
    std::vector<CLocalFileInfo> sources;
    for (auto& file : ListFiles(sourceDir)) {
        const auto& patterns = options.excludePatterns;
        if (std::none_of(patterns.begin(), patterns.end(),
                         [&file](const std::string& p) { return MatchesPattern(p, file.m_strFileName); })) {
            sourceArchives.insert(file.m_strFileTitle + ".zip");
            sources.push_back(std::move(file));
        }
    }
    std::unordered_set<std::string> named;
    for (const auto& entry : release.m_arrZipFile) {
        if (!IsUsableFileName(entry.m_strName) || !named.insert(entry.m_strName).second)
            continue;  // the manifest's problem: never looked up
        const std::string path = directory + platform::kPathSeparator + entry.m_strName;
        const auto archive = platform::Stat(path);
        if (archive && archive->type == platform::FileType::File && !archive->link)
            CheckAgainstSource(path, sourceDir, options.codePage, problems);
        else if (!sourceArchives.count(entry.m_strName))
            problems.push_back({K::NoSourceForArchive, path, {sourceDir}});
    }
    for (const auto& file : sources) {
        if (!named.count(file.m_strFileTitle + ".zip"))
            problems.push_back({K::SourceNotNamed, file.m_strFilePath, {file.m_strFileTitle + ".zip"}});
    }
}

}  // namespace

std::optional<VerifiedFile> MeasuredFile(const std::string& path)
{
    if (verify::NotRegularFileProblem(path))
        return std::nullopt;  // never read through
    VerifiedFile measured{std::string(verify::NameOf(path)), 0, 0};
    std::string ignored;
    if (!FileCrc(path, measured.nCrc, measured.nSize, ignored))
        return std::nullopt;
    return measured;
}

VerifyReport VerifyPublishingDirectory(const std::string& given, const VerifyOptions& options)
{
    VerifyReport report;
    auto& problems = report.problems;
    const std::string directory = VerifiedPath(given);
    if (const auto st = platform::Stat(directory); !st || st->type != platform::FileType::Directory) {
        report.missing = true;
        problems.push_back({K::FolderMissing, directory, {}});
        return report;
    }
    const std::string manifestPath = directory + platform::kPathSeparator + "app.xml";
    // Said first: without a sound app.xml the folder holds no release, and no archive in it is
    // left from an earlier one.
    const bool manifestSound = CheckManifest(manifestPath, problems);
    if (auto measured = options.measure ? MeasuredFile(manifestPath) : std::nullopt)
        report.files.push_back(std::move(*measured));
    const CReleaseManifest release = LoadAppXml(manifestPath);
    std::unordered_set<std::string> named;
    std::unordered_set<std::string> namedInFolder;  // as this system's folders compare names
    for (const auto& entry : release.m_arrZipFile) {
        // An archive name is a file name in this folder: "../x.zip" or "C:x.zip" would have
        // the updater, an upload or a check look elsewhere.
        if (named.insert(entry.m_strName).second && !IsUsableFileName(entry.m_strName))
            problems.push_back({K::ManifestArchiveNameUnusable, manifestPath, {entry.m_strName}});
        namedInFolder.insert(FolderKey(entry.m_strName));
    }
    if (options.complete)
        CheckComplete(directory, release, problems);
    if (!options.strSourceDir.empty())
        CheckSource(directory, release, options, problems);

    // Folders, fifos, sockets and devices are no files to list; under an archive's name each
    // is a problem, never opened.
    std::vector<std::string> skippedFolders;
    std::vector<std::string> skippedOthers;
    const auto listed = ListFiles(directory, &skippedFolders, &skippedOthers);
    const std::string absolute = WithoutClosingSeparators(platform::AbsolutePath(directory).value_or(directory));
    for (const auto* skipped : {&skippedFolders, &skippedOthers}) {
        for (const auto& name : *skipped) {
            if (!verify::EndsWithZip(name))
                continue;
            if (auto odd = verify::NotRegularFileProblem(absolute + platform::kPathSeparator + name))
                problems.push_back(std::move(*odd));
        }
    }
    for (const auto& file : listed) {
        const auto& name = file.m_strFileName;
        // The upload writes its release in place only after this file: what it leaves says
        // nothing about the release the folder holds.
        if (UploadTemporaryProcess(name)) {
            report.notes.push_back({K::LeftoverUploadTemporary, file.m_strFilePath, {}});
            continue;
        }
        if (IsTemporaryName(name)) {
            problems.push_back({K::LeftoverTemporary, file.m_strFilePath, {}});
            continue;
        }
        if (!verify::EndsWithZip(name))
            continue;
        auto found = VerifyArchive(file.m_strFilePath, options.codePage);
        problems.insert(problems.end(), found.begin(), found.end());
        if (auto measured = options.measure ? MeasuredFile(file.m_strFilePath) : std::nullopt)
            report.files.push_back(std::move(*measured));
        if (manifestSound && !namedInFolder.count(FolderKey(name)))
            report.notes.push_back({K::NotNamedInAppXml, file.m_strFilePath, {}});
    }
    return report;
}

std::vector<VerifyFinding> VerifyArchiveOfRelease(const std::string& path, const CZipFileInfo& entry,
                                                  const std::string& codePage)
{
    std::vector<VerifyFinding> problems = VerifyArchive(path, codePage);
    const auto time = verify::ReadArchiveEntry(path);
    if (!time)
        return problems;  // not a one-entry archive: VerifyArchive says so
    const BuildTime build = CompareBuildTime(entry.m_strCreateTime, time->dosTime, time->dosDate, time->unixTime);
    if (build == BuildTime::Older || build == BuildTime::Newer)
        problems.push_back({build == BuildTime::Older ? K::OlderBuild : K::NewerBuild, VerifiedPath(path),
                            {ArchiveTime(*time), entry.m_strCreateTime, std::to_string(time->dosDate)}});
    return problems;
}

}  // namespace ferrowind
