#include "verify_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <pugixml.hpp>

#include "archive_time.h"
#include "file.h"
#include "file_inventory.h"
#include "release_manifest.h"
#include "file_name_rules.h"
#include "text_decoding.h"
#include "sys.h"
#include "temporary_names.h"
#include "zip_directory.h"

namespace ferrowind {
namespace {

// "1 byte", "2 bytes".
std::string Bytes(std::uint64_t n)
{
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::uint32_t Get16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}

std::uint32_t Get32(const std::string& b, std::size_t at)
{
    return Get16(b, at) | Get16(b, at + 2) << 16;
}

bool ReadWhole(const std::string& path, std::string& out)
{
    auto bytes = platform::ReadWholeFile(path);
    if (!bytes)
        return false;
    out = std::move(*bytes);
    return true;
}

// Inflates raw deflate data, giving the CRC and size of what came out; false when the
// stream is broken or does not end exactly at the end of the data.
bool Inflate(const std::string& data, std::uint32_t& crc, std::uint64_t& size)
{
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)  // raw: the archive headers carry the rest
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    unsigned char out[65536];
    crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    size = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = out;
        zs.avail_out = sizeof out;
        rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = sizeof out - zs.avail_out;
        crc = static_cast<std::uint32_t>(crc32(crc, out, static_cast<uInt>(got)));
        size += got;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    const bool ok = rc == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    return ok;
}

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

// Why the manifest is not well-formed XML; empty when it is. A reader of the manifest
// rejects the whole file for any of these, so none may pass as a warning.
std::string ManifestProblem(const std::string& bytes)
{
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
            return "line " + std::to_string(LineAt(text, bad)) + ": a character XML does not allow (" +
                   PrintableText(text.substr(bad, 1)) + ")";
    }
    if (!parsed)
        return std::string(parsed.description()) + " at line " +
               std::to_string(LineAt(bytes, static_cast<std::size_t>(parsed.offset)));
    int elements = 0;
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element)
            ++elements;
        else if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
            return "text outside the root element";
    }
    if (elements != 1)
        return elements == 0 ? "no root element" : "more than one root element";
    return {};
}

bool EndsWithZip(std::string_view name)
{
    return name.size() >= 4 && std::equal(name.end() - 4, name.end(), ".zip", [](char a, char b) {
               return (a | 0x20) == b;  // ".ZIP" too
           });
}

std::string_view NameOf(std::string_view path)
{
    std::size_t cut = path.size();
    while (cut > 0 && !platform::IsPathSeparator(path[cut - 1]))
        --cut;
    return path.substr(cut);
}

std::string_view UpToLastDot(std::string_view name)
{
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// The second of the minute of an entry's local time, from its extended timestamp: the local
// time less the standard offset, a whole number of minutes. Nothing when the timestamp is
// missing, stands for a time before 1970 it cannot hold (0xFFFFFFFF), or disagrees with the
// DOS time, which holds the second rounded down to two.
std::optional<std::int64_t> ExactSecond(std::uint16_t dosTime, std::optional<std::uint32_t> unixTime)
{
    if (!unixTime || *unixTime == 0xFFFFFFFFu || *unixTime % 60 / 2 != (dosTime & 0x1Fu))
        return std::nullopt;
    return *unixTime % 60;
}

// The time fields of a one-entry archive's entry; nothing when it is not one, which
// VerifyArchive reports.
struct EntryTime {
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::optional<std::uint32_t> unixTime;  // the extended timestamp's modification time
};

// The entry's time as app.xml would write it: to the second when the extended timestamp
// agrees with the DOS time, else to DOS time's two seconds.
std::string ArchiveTimeText(const EntryTime& t)
{
    const int year = 1980 + (t.dosDate >> 9);
    const unsigned month = t.dosDate >> 5 & 0x0F;
    const unsigned day = t.dosDate & 0x1F;
    const std::int64_t second = ExactSecond(t.dosTime, t.unixTime).value_or((t.dosTime & 0x1F) * 2);
    const auto dayStart = ParseTimeString(std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day));
    if (!dayStart)
        return "no date (DOS date " + std::to_string(t.dosDate) + ")";
    return TimeString(*dayStart + (t.dosTime >> 11) * 3600 + (t.dosTime >> 5 & 0x3F) * 60 + second, 0);
}

std::optional<EntryTime> ReadEntryTime(const std::string& path)
{
    const auto file = platform::File::OpenRead(path);
    const auto st = file ? file->Stat() : std::nullopt;
    if (!st)
        return std::nullopt;
    const ReadAt read = ReaderOf(*file);
    const ZipDirectory dir = ReadZipDirectory(read, st->size);
    if (!dir.problem.empty() || dir.entries.size() != 1)
        return std::nullopt;
    std::string problem;
    const auto data = LocateEntryData(read, st->size, dir.entries[0], problem);
    if (!data)
        return std::nullopt;
    EntryTime time{dir.entries[0].dosTime, dir.entries[0].dosDate, std::nullopt};
    const std::string& extra = data->localExtra;
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::size_t size = Get16(extra, at + 2);
        if (at + 4 + size > extra.size())
            break;
        // The extended timestamp: flags, then the modification time when bit 0 says so.
        if (Get16(extra, at) == 0x5455 && size >= 5 && (static_cast<std::uint8_t>(extra[at + 4]) & 1))
            time.unixTime = Get32(extra, at + 5);
        at += 4 + size;
    }
    return time;
}

// What is wrong with the fields of a one-entry archive's two headers, whose layout is sound:
// `n` is the entry name's length, `cd` the central directory's offset.
std::vector<std::string> HeaderFieldProblems(const std::string& b, std::uint32_t n, std::uint32_t method,
                                             std::size_t cd)
{
    std::vector<std::string> problems;
    const auto problem = [&problems](const std::string& what) { problems.push_back(what); };
    if (Get16(b, 4) != 20 || Get16(b, cd + 6) != 20)
        problem("version needed is not 20");
    if (Get16(b, cd + 4) != 0x0B17)
        problem("version made by is not 0x0B17");
    if (method != 0 && method != 8)
        problem("compression method " + std::to_string(method));
    if (Get16(b, 6) != (method == 8 ? 2u : 0u))
        problem("general-purpose flags " + std::to_string(Get16(b, 6)));
    if (Get16(b, 28) != 17 || Get32(b, 30 + n) != 0x000D5455 || static_cast<std::uint8_t>(b[34 + n]) != 7)
        problem("local extended timestamp is not the 17-byte form");
    if (Get16(b, cd + 30) != 9 || Get32(b, cd + 46 + n) != 0x00055455 ||
        static_cast<std::uint8_t>(b[cd + 50 + n]) != 7)
        problem("central extended timestamp is not the 9-byte form");
    // Flags, method, time, date, CRC and both sizes agree between the two headers.
    if (b.compare(6, 20, b, cd + 8, 20) != 0 || Get16(b, cd + 28) != n || b.compare(30, n, b, cd + 46, n) != 0)
        problem("local and central headers disagree");
    if (Get32(b, cd + 42) != 0)
        problem("central directory points at a local header other than the first");
    return problems;
}

}  // namespace

BuildTime CompareBuildTime(const std::string& createTime, std::uint16_t dosTime, std::uint16_t dosDate,
                           std::optional<std::uint32_t> unixTime)
{
    const auto named = ParseTimeString(createTime);
    if (!named)
        return BuildTime::Unknown;
    const auto dosKey = [](std::int64_t local) {
        std::uint16_t time = 0;
        std::uint16_t date = 0;
        zip::DosTimeDate(local, time, date);
        return static_cast<std::uint32_t>(date) << 16 | time;
    };
    const std::uint32_t archiveKey = static_cast<std::uint32_t>(dosDate) << 16 | dosTime;
    const std::optional<std::int64_t> second = ExactSecond(dosTime, unixTime);
    const auto secondOf = [](std::int64_t local) { return (local % 60 + 60) % 60; };
    const auto same = [&](std::int64_t local) {
        return dosKey(local) == archiveKey && (!second || secondOf(local) == *second);
    };
    for (const std::int64_t shift : {0, 1800, -1800, 3600, -3600, 7200, -7200}) {
        if (same(*named + shift))
            return BuildTime::Same;
    }
    const std::uint32_t namedKey = dosKey(*named);
    if (namedKey != archiveKey)
        return archiveKey < namedKey ? BuildTime::Older : BuildTime::Newer;
    return *second < secondOf(*named) ? BuildTime::Older : BuildTime::Newer;
}

std::vector<std::string> VerifyArchive(const std::string& path, const std::string& codePage)
{
    std::vector<std::string> problems;
    auto problem = [&](const std::string& what) { problems.push_back(path + ": " + what); };
    std::string b;
    if (!ReadWhole(path, b)) {
        problem("cannot be read");
        return problems;
    }
    if (b.size() < 22 + 30 + 46) {
        problem("too short for a one-entry archive (" + Bytes(b.size()) + ")");
        return problems;
    }
    const std::size_t end = b.size() - 22;
    if (Get32(b, end) != 0x06054B50) {
        problem("no end record at the end of the file");
        return problems;
    }
    if (Get16(b, end + 8) != 1 || Get16(b, end + 10) != 1) {
        problem("holds " + std::to_string(Get16(b, end + 10)) + " entries, not one");
        return problems;
    }
    if (Get32(b, 0) != 0x04034B50) {
        problem("no local header at the start");
        return problems;
    }
    const std::uint32_t n = Get16(b, 26);
    const std::uint32_t method = Get16(b, 8);
    const std::uint32_t csize = Get32(b, 18);
    const std::uint64_t expected = 124ull + 2ull * n + csize;
    if (b.size() != expected) {
        problem("is " + Bytes(b.size()) + ", its headers say " + std::to_string(expected));
        return problems;
    }
    const std::size_t cd = 30 + n + 17 + csize;
    if (Get32(b, end + 16) != cd || Get32(b, end + 12) != 46 + n + 9 || Get32(b, cd) != 0x02014B50) {
        problem("central directory is not where the end record says");
        return problems;
    }
    for (const std::string& what : HeaderFieldProblems(b, n, method, cd))
        problem(what);
    // The updater installs the entry under its own name: an archive copied over another
    // would put one file where another belongs.
    const std::string_view archiveName = NameOf(path);
    if (EndsWithZip(archiveName)) {
        const std::string_view title = archiveName.substr(0, archiveName.size() - 4);
        const auto entry = platform::CodePageToUtf8(std::string_view(b).substr(30, n), codePage);
        if (!entry)
            problem("entry name cannot be read in code page " + codePage);
        else if (UpToLastDot(*entry) != title)
            problem("holds \"" + PrintableText(*entry) + "\", not a file named \"" + PrintableText(title) +
                    "\" with or without an extension");
    }

    const std::string data = b.substr(30 + n + 17, csize);
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    if (method == 8) {
        if (!Inflate(data, crc, size)) {
            problem("deflated data is broken");
            return problems;
        }
    } else {
        crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                               static_cast<uInt>(data.size())));
        size = data.size();
    }
    if (size != Get32(b, 22))
        problem("data is " + Bytes(size) + ", recorded " + std::to_string(Get32(b, 22)));
    if (crc != Get32(b, 14))
        problem("CRC of the data does not match the recorded CRC");
    return problems;
}

namespace {

// Checks entry data: inflates (or, stored, reads) it, giving the CRC and length of what came
// out. Its buffers and inflate state serve every entry of a package, so checking tens of
// thousands of small entries costs no allocation each.
class EntryDataCheck {
public:
    EntryDataCheck() : m_ready(inflateInit2(&m_zs, -MAX_WBITS) == Z_OK) {}  // raw: the headers carry the rest
    ~EntryDataCheck()
    {
        if (m_ready)
            inflateEnd(&m_zs);
    }
    EntryDataCheck(const EntryDataCheck&) = delete;
    EntryDataCheck& operator=(const EntryDataCheck&) = delete;

    // `size` bytes at `offset`; false when they cannot be read, or the stream is broken or
    // does not end with the data.
    bool Run(const ReadAt& read, std::uint64_t offset, std::uint64_t size, bool deflated, std::uint32_t& crc,
             std::uint64_t& length)
    {
        if (deflated && (!m_ready || inflateReset(&m_zs) != Z_OK))
            return false;
        crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
        length = 0;
        int rc = Z_OK;
        bool ok = true;
        std::uint64_t left = size;
        while (ok && left > 0 && rc != Z_STREAM_END) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, m_in.size()));
            if (!read(offset, m_in.data(), want)) {
                ok = false;
                break;
            }
            offset += want;
            left -= want;
            if (!deflated) {
                crc = static_cast<std::uint32_t>(crc32(crc, m_in.data(), static_cast<uInt>(want)));
                length += want;
                continue;
            }
            m_zs.next_in = m_in.data();
            m_zs.avail_in = static_cast<uInt>(want);
            do {
                m_zs.next_out = m_out.data();
                m_zs.avail_out = static_cast<uInt>(m_out.size());
                rc = inflate(&m_zs, Z_NO_FLUSH);
                const std::size_t got = m_out.size() - m_zs.avail_out;
                crc = static_cast<std::uint32_t>(crc32(crc, m_out.data(), static_cast<uInt>(got)));
                length += got;
            } while (rc == Z_OK && (m_zs.avail_in > 0 || m_zs.avail_out == 0));
            if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && m_zs.avail_in == 0))
                ok = false;
        }
        if (deflated)
            ok = ok && rc == Z_STREAM_END && m_zs.avail_in == 0 && left == 0;
        return ok;
    }

private:
    z_stream m_zs{};
    bool m_ready = false;
    std::vector<unsigned char> m_in = std::vector<unsigned char>(128 * 1024);
    std::vector<unsigned char> m_out = std::vector<unsigned char>(128 * 1024);
};

}  // namespace

std::vector<std::string> VerifyFullPackage(const std::string& path, const std::string& codePage)
{
    std::vector<std::string> problems;
    auto problem = [&](const std::string& what) { problems.push_back(path + ": " + what); };
    auto file = platform::File::OpenRead(path);
    const auto st = file ? file->Stat() : std::nullopt;
    if (!file || !st) {
        problem("cannot be read");
        return problems;
    }
    // Local headers and data are read in order through one window: a package of many small
    // files would otherwise cost a few system calls per entry.
    const ReadAt read = BlockReadAt(ReaderOf(*file), st->size);
    const ZipDirectory dir = ReadZipDirectory(read, st->size);
    if (!dir.problem.empty()) {
        problem(dir.problem);
        return problems;
    }
    std::unordered_map<std::string, std::string> byWindowsName;  // upper-cased name -> name
    EntryDataCheck check;
    for (const auto& e : dir.entries) {
        const auto decoded = platform::CodePageToUtf8(e.name, codePage);
        const std::string name = decoded ? *decoded : PrintableText(e.name);
        const auto entryProblem = [&](const std::string& what) {
            // Built up in place: g++ 12 warns falsely (-Wrestrict) about "literal" + a temporary.
            std::string line = "\"";
            line += PrintableText(name);
            line += "\": ";
            problem(line + what);
        };
        if (!decoded)
            entryProblem("name cannot be read in code page " + codePage);
        else if (!IsUsableFileName(name))
            entryProblem("a name Windows cannot hold as a file name");
        else if (const auto [it, added] = byWindowsName.emplace(UpperCasedName(name), name); !added)
            entryProblem("the same file on Windows as \"" + PrintableText(it->second) + "\"");
        if (e.method != 0 && e.method != 8) {
            entryProblem("compression method " + std::to_string(e.method));
            continue;
        }
        std::string why;
        const auto data = LocateEntryData(read, st->size, e, why);
        if (!data) {
            entryProblem(why);
            continue;
        }
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        if (!check.Run(read, data->offset, e.compressedSize, e.method == 8, crc, size)) {
            entryProblem("data is broken");
            continue;
        }
        if (size != e.uncompressedSize)
            entryProblem("data is " + std::to_string(size) + " bytes, recorded " + std::to_string(e.uncompressedSize));
        else if (crc != e.crc)
            entryProblem("CRC of the data does not match the recorded CRC");
    }
    return problems;
}

std::vector<std::string> VerifyPublishingDirectory(const std::string& directory, const std::string& codePage,
                                                   bool complete)
{
    std::vector<std::string> problems;
    const std::string manifestPath = directory + platform::kPathSeparator + "app.xml";
    std::unordered_set<std::string> named;
    std::string manifest;
    if (!platform::Stat(manifestPath)) {
        // app.xml goes in last, and only when the whole release went in before it.
        problems.push_back(manifestPath + ": missing: the folder is incomplete (a publish did not finish or failed)");
    } else if (!ReadWhole(manifestPath, manifest)) {
        problems.push_back(manifestPath + ": unreadable");
    } else if (const std::string problem = ManifestProblem(manifest); !problem.empty()) {
        problems.push_back(manifestPath + ": not well-formed XML: " + problem);
    }
    const CReleaseManifest release = LoadAppXml(manifestPath);
    for (const auto& entry : release.m_arrZipFile)
        named.insert(entry.m_strName);
    if (complete) {
        // A delta release's product folder lacks the unchanged archives; the server's folder
        // must not, or the updater fetches an archive that is not there.
        std::unordered_set<std::string> reported;
        for (const auto& entry : release.m_arrZipFile) {
            const std::string path = directory + platform::kPathSeparator + entry.m_strName;
            if (!reported.insert(entry.m_strName).second)
                continue;
            const auto st = platform::Stat(path);
            if (!st || st->type != platform::FileType::File) {
                problems.push_back(path + ": named in app.xml but missing");
                continue;
            }
            // An archive whose new copy never reached the server is the previous release's.
            const auto time = ReadEntryTime(path);
            if (!time)
                continue;  // not a one-entry archive: VerifyArchive says so below
            const BuildTime build = CompareBuildTime(entry.m_strCreateTime, time->dosTime, time->dosDate, time->unixTime);
            if (build == BuildTime::Older || build == BuildTime::Newer)
                problems.push_back(path + ": holds " + (build == BuildTime::Older ? "an older" : "a newer") +
                                   " build than app.xml names (" + ArchiveTimeText(*time) + " in the archive, " +
                                   entry.m_strCreateTime + " in app.xml)");
        }
    }

    for (const auto& file : ListFiles(directory)) {
        const auto& name = file.m_strFileName;
        if (IsTemporaryName(name)) {
            problems.push_back(file.m_strFilePath + ": leftover temporary file: the folder is incomplete "
                                                    "(a publish did not finish)");
            continue;
        }
        if (!EndsWithZip(name))
            continue;
        auto found = VerifyArchive(file.m_strFilePath, codePage);
        problems.insert(problems.end(), found.begin(), found.end());
        if (!named.count(name))
            problems.push_back(file.m_strFilePath + ": not named in app.xml");
    }
    return problems;
}

}  // namespace ferrowind
