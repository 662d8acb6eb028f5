/*
 * Finds out what a path names and reads the metadata of a one-entry zip. ReadArchiveEntry opens
 * the file through OpenArchive, takes size and bytes from that one handle, parses the directory,
 * then searches the entry's local extra field for a Unix time, which ExactSecond can set against
 * the DOS time.
 */
#include "verify_reading.h"

#include <algorithm>

#include "folder_paths.h"
#include "verify_archive.h"

namespace ferrowind::verify {

bool EndsWithZip(std::string_view name)
{
    return name.size() >= 4 && std::equal(name.end() - 4, name.end(), ".zip", [](char a, char b) {
               return (a | 0x20) == b;  // ".ZIP" too
           });
}

std::string_view NameOf(std::string_view path)
{
    // A path that ends in a separator gives an empty name. The view points into the caller's
    // characters.
    std::size_t cut = path.size();
    while (cut > 0 && !platform::IsPathSeparator(path[cut - 1]))
        --cut;
    return path.substr(cut);
}

std::optional<VerifyFinding> NotRegularFileProblem(const std::string& path)
{
    const auto st = platform::Stat(path);
    if (!st || (!st->link && st->type == platform::FileType::File))
        return std::nullopt;
    using K = VerifyFindingKind;
    const K kind = st->link                                    ? K::ArchiveIsLink
                   : st->type == platform::FileType::Directory ? K::ArchiveIsFolder
                                                               : K::ArchiveIsSpecial;
    return VerifyFinding{kind, path, {}};
}

std::optional<platform::File> OpenArchive(const std::string& path, platform::SysError* error)
{
    // The no-follow open closes the gap between a look at the name and the open.
    return platform::File::OpenRegular(path, error);
}

std::optional<ArchiveEntry> ReadArchiveEntry(const std::string& path)
{
    const auto file = OpenArchive(path);
    const auto st = file ? file->Stat() : std::nullopt;
    if (!st)
        return std::nullopt;
    const ReadAt read = ReaderOf(*file);
    const ZipDirectory dir = ReadZipDirectory(read, st->size);
    if (dir.problem.kind != ZipProblemKind::None || dir.entries.size() != 1)
        return std::nullopt;
    ZipProblem problem;
    const ZipDirectoryEntry& e = dir.entries[0];
    const auto data = LocateEntryData(read, st->size, e, problem);
    if (!data)
        return std::nullopt;
    ArchiveEntry entry{e.name, e.crc, e.uncompressedSize, e.dosTime, e.dosDate, std::nullopt};
    const std::string& extra = data->localExtra;
    // Each record is a two-byte id, a two-byte size and the payload. With size 5 at offset 0, the
    // flags sit at 4, the time at 5 to 8, and the next record starts at 9.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::size_t size = Get16(extra, at + 2);
        // A size that runs past the end stops the walk but keeps a time already found; Get32 below
        // relies on this bound.
        if (at + 4 + size > extra.size())
            break;
        // The extended timestamp: flags, then the modification time when bit 0 says so.
        if (Get16(extra, at) == 0x5455 && size >= 5 && (static_cast<std::uint8_t>(extra[at + 4]) & 1))
            entry.unixTime = Get32(extra, at + 5);
        at += 4 + size;
    }
    return entry;
}

std::optional<std::int64_t> ExactSecond(std::uint16_t dosTime, std::optional<std::uint32_t> unixTime)
{
    // A Unix time of 125 gives second 5, and 5 / 2 = 2 must equal the low five bits of dosTime;
    // the result is then 5.
    if (!unixTime || *unixTime == 0xFFFFFFFFu || *unixTime % 60 / 2 != (dosTime & 0x1Fu))
        return std::nullopt;
    return *unixTime % 60;
}

}  // namespace ferrowind::verify

namespace ferrowind {

std::string VerifiedPath(const std::string& path)
{
    std::string out = WithoutClosingSeparators(path);
    std::replace_if(out.begin(), out.end(), platform::IsPathSeparator, platform::kPathSeparator);
    return out;
}

}  // namespace ferrowind
