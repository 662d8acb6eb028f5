#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include <pugixml.hpp>

#include "file.h"
#include "file_inventory.h"
#include "release_manifest.h"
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
void CheckManifest(const std::string& manifestPath, std::vector<VerifyFinding>& problems)
{
    std::string manifest;
    if (!platform::Stat(manifestPath)) {
        // app.xml goes in last, and only when the whole release went in before it.
        problems.push_back({K::ManifestMissing, manifestPath, {}});
    } else if (auto bytes = platform::ReadWholeFile(manifestPath); !bytes) {
        problems.push_back({K::ManifestUnreadable, manifestPath, {}});
    } else if (auto problem = ManifestProblem(manifestPath, *bytes)) {
        problems.push_back(std::move(*problem));
    }
}

// A delta release's product folder lacks the unchanged archives; the server's folder must
// not, or the updater fetches an archive that is not there.
void CheckComplete(const std::string& directory, const CReleaseManifest& release, std::vector<VerifyFinding>& problems)
{
    std::unordered_set<std::string> reported;
    for (const auto& entry : release.m_arrZipFile) {
        const std::string path = directory + platform::kPathSeparator + entry.m_strName;
        if (!reported.insert(entry.m_strName).second)
            continue;
        const auto st = platform::Stat(path);
        if (!st || st->type != platform::FileType::File) {
            problems.push_back({K::ArchiveMissing, path, {}});
            continue;
        }
        // An archive whose new copy never reached the server is the previous release's.
        const auto time = verify::ReadArchiveEntry(path);
        if (!time)
            continue;  // not a one-entry archive: VerifyArchive says so
        const BuildTime build = CompareBuildTime(entry.m_strCreateTime, time->dosTime, time->dosDate, time->unixTime);
        if (build == BuildTime::Older || build == BuildTime::Newer)
            problems.push_back({build == BuildTime::Older ? K::OlderBuild : K::NewerBuild, path,
                                {ArchiveTime(*time), entry.m_strCreateTime, std::to_string(time->dosDate)}});
    }
}

}  // namespace

VerifyReport VerifyPublishingDirectory(const std::string& directory, const VerifyOptions& options)
{
    VerifyReport report;
    auto& problems = report.problems;
    const std::string manifestPath = directory + platform::kPathSeparator + "app.xml";
    CheckManifest(manifestPath, problems);
    const CReleaseManifest release = LoadAppXml(manifestPath);
    std::unordered_set<std::string> named;
    for (const auto& entry : release.m_arrZipFile)
        named.insert(entry.m_strName);
    if (options.complete)
        CheckComplete(directory, release, problems);

    for (const auto& file : ListFiles(directory)) {
        const auto& name = file.m_strFileName;
        if (IsTemporaryName(name)) {
            problems.push_back({K::LeftoverTemporary, file.m_strFilePath, {}});
            continue;
        }
        if (!verify::EndsWithZip(name))
            continue;
        auto found = VerifyArchive(file.m_strFilePath, options.codePage);
        problems.insert(problems.end(), found.begin(), found.end());
        if (!named.count(name))
            problems.push_back({K::NotNamedInAppXml, file.m_strFilePath, {}});
    }
    return report;
}

}  // namespace ferrowind
