#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "file_name_rules.h"
#include "sys.h"
#include "text_decoding.h"
#include "verify_archive.h"
#include "verify_reading.h"

namespace ferrowind {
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
    // does not end with the data. Inflating stops once `length` is one past `limit`: the
    // caller sees the data is longer than recorded without making the rest.
    bool Run(const ReadAt& read, std::uint64_t offset, std::uint64_t size, bool deflated, std::uint64_t limit,
             std::uint32_t& crc, std::uint64_t& length)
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
                const auto room = static_cast<uInt>(limit - length >= m_out.size() ? m_out.size() : limit - length + 1);
                m_zs.next_out = m_out.data();
                m_zs.avail_out = room;
                rc = inflate(&m_zs, Z_NO_FLUSH);
                const std::size_t got = room - m_zs.avail_out;
                crc = static_cast<std::uint32_t>(crc32(crc, m_out.data(), static_cast<uInt>(got)));
                length += got;
            } while (rc == Z_OK && length <= limit && (m_zs.avail_in > 0 || m_zs.avail_out == 0));
            if (length > limit)
                return false;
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

std::vector<VerifyFinding> VerifyFullPackage(const std::string& given, const std::string& codePage)
{
    const std::string path = VerifiedPath(given);
    using K = VerifyFindingKind;
    std::vector<VerifyFinding> problems;
    const auto problem = [&](K kind, std::vector<std::string> details = {}) {
        problems.push_back({kind, path, std::move(details)});
    };
    if (auto odd = verify::NotRegularFileProblem(path)) {
        problems.push_back(std::move(*odd));
        return problems;
    }
    auto file = verify::OpenArchive(path);
    const auto st = file ? file->Stat() : std::nullopt;
    if (!file || !st) {
        problem(K::NotRead);
        return problems;
    }
    // Local headers and data are read in order through one window: a package of many small
    // files would otherwise cost a few system calls per entry.
    const ReadAt read = BlockReadAt(ReaderOf(*file), st->size);
    const ZipDirectory dir = ReadZipDirectory(read, st->size);
    if (dir.problem.kind != ZipProblemKind::None) {
        problems.push_back({K::PackageDirectoryUnreadable, path, {}, dir.problem});
        return problems;
    }
    std::unordered_map<std::string, std::string> byWindowsName;  // upper-cased name -> name
    EntryDataCheck check;
    for (const auto& e : dir.entries) {
        const auto decoded = platform::CodePageToUtf8(e.name, codePage);
        const std::string name = decoded ? *decoded : PrintableText(e.name);
        const auto entryProblem = [&](K kind, std::vector<std::string> details = {}) {
            details.insert(details.begin(), name);
            problem(kind, std::move(details));
        };
        if (!decoded)
            entryProblem(K::PackageEntryNameUnreadable, {codePage});
        else if (!IsUsableFileName(name))
            entryProblem(K::PackageEntryNameUnusable);
        else if (const auto [it, added] = byWindowsName.emplace(UpperCasedName(name), name); !added)
            entryProblem(K::PackageEntrySameOnWindows, {it->second});
        if (e.method != 0 && e.method != 8) {
            entryProblem(K::PackageEntryMethod, {std::to_string(e.method)});
            continue;
        }
        ZipProblem why;
        const auto data = LocateEntryData(read, st->size, e, why);
        if (!data) {
            problems.push_back({K::PackageEntryNotLocated, path, {name}, why});
            continue;
        }
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
        if (!check.Run(read, data->offset, e.compressedSize, e.method == 8, e.uncompressedSize, crc, size)) {
            if (size > e.uncompressedSize)
                entryProblem(K::PackageEntryPastRecordedSize, {std::to_string(e.uncompressedSize)});
            else
                entryProblem(K::PackageEntryDataBroken);
            continue;
        }
        if (size != e.uncompressedSize)
            entryProblem(K::PackageEntrySizeDisagrees, {std::to_string(size), std::to_string(e.uncompressedSize)});
        else if (crc != e.crc)
            entryProblem(K::PackageEntryCrcDisagrees);
    }
    return problems;
}

}  // namespace ferrowind
