/*
 * Checks that an archive is one entry in a single fixed byte layout, and works out whether an
 * archive's build time matches a recorded one. VerifyArchive reads the file into memory and passes
 * the same bytes through each stage: layout, header fields, entry name, then data. The layout must
 * pass first, because the later stages index the buffer at offsets it has proved to lie inside.
 * Header and name findings add up, while a failed layout or inflation ends the check. The build
 * time comparison stands apart and works on values its caller has already taken from an archive.
 */
#include "verify_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "archive_time.h"
#include "code_pages.h"
#include "file_inventory.h"
#include "file_name_rules.h"
#include "sys.h"
#include "verify_reading.h"

namespace ferrowind {

using verify::Get16;
using verify::Get32;

namespace {

// False when the file cannot be opened or measured, or ends before the size it had when opened;
// `out` is then not to be used.
bool ReadWhole(const std::string& path, std::string& out)
{
    const auto file = verify::OpenArchive(path);
    const auto st = file ? file->Stat() : std::nullopt;
    if (!st)
        return false;
    out.assign(static_cast<std::size_t>(st->size), '\0');
    std::size_t have = 0;
    // One read may give less than asked, so each goes on where the last one ended. A read of zero
    // bytes means the file has become shorter, and would loop forever if it were not a failure.
    while (have < out.size()) {
        const auto got = file->ReadAt(out.data() + have, out.size() - have, have);
        if (!got || *got == 0)
            return false;
        have += *got;
    }
    return true;
}

// Sound speaks of the stream alone: VerifyArchive still has to compare the size and CRC with the
// recorded ones.
enum class InflateOutcome { Sound, Broken, PastLimit };

// Inflates raw deflate data, giving the CRC and size of what came out: Broken when the
// stream is broken or does not end exactly at the end of the data, PastLimit as soon as it
// gives one byte more than `limit`. A few bytes can inflate to gigabytes: nothing past the
// recorded size is worth making.
InflateOutcome Inflate(const std::string& data, std::uint64_t limit, std::uint32_t& crc, std::uint64_t& size)
{
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)  // raw: the archive headers carry the rest
        return InflateOutcome::Broken;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    unsigned char out[65536];
    crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    size = 0;
    int rc = Z_OK;
    while (rc == Z_OK && size <= limit) {
        zs.next_out = out;
        // Room for one byte beyond the limit is what makes excess visible. With a limit of 10 the
        // first round may give 11 bytes: a sound stream stops at 10, a longer one reaches 11 and
        // ends the loop. The loop's condition keeps `limit - size` from wrapping below zero.
        zs.avail_out = static_cast<uInt>(std::min<std::uint64_t>(sizeof out, limit - size + 1));
        rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = static_cast<std::size_t>(zs.next_out - out);
        crc = static_cast<std::uint32_t>(crc32(crc, out, static_cast<uInt>(got)));
        size += got;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
    }
    inflateEnd(&zs);
    // Tested before the stream's state: stopping at the limit can leave `rc` at Z_OK, which would
    // otherwise read as Broken.
    if (size > limit)
        return InflateOutcome::PastLimit;
    // Bytes left over after the stream's end count as Broken too, as does a stream cut short,
    // which never reaches Z_STREAM_END.
    return rc == Z_STREAM_END && zs.avail_in == 0 ? InflateOutcome::Sound : InflateOutcome::Broken;
}

// "data.bin" gives "data", "a.tar.gz" gives "a.tar", and a name without a dot stays whole. The
// result is a view into `name`, so the text behind it must outlive it.
std::string_view UpToLastDot(std::string_view name)
{
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// What is wrong with the fields of a one-entry archive's two headers, whose layout is sound:
// `n` is the entry name's length, `cd` the central directory's offset.
std::vector<VerifyFinding> HeaderFieldProblems(const std::string& path, const std::string& b, std::uint32_t n,
                                               std::uint32_t method, std::size_t cd)
{
    using K = VerifyFindingKind;
    std::vector<VerifyFinding> problems;
    const auto problem = [&](K kind, std::vector<std::string> details = {}) {
        problems.push_back({kind, path, std::move(details)});
    };
    if (Get16(b, 4) != 20 || Get16(b, cd + 6) != 20)
        problem(K::VersionNeeded);
    if (Get16(b, cd + 4) != 0x0B17)
        problem(K::VersionMadeBy);
    if (method != 0 && method != 8)
        problem(K::CompressionMethod, {std::to_string(method)});
    // Deflated entries must carry the flags value 2, all others 0.
    if (Get16(b, 6) != (method == 8 ? 2u : 0u))
        problem(K::GeneralPurposeFlags, {std::to_string(Get16(b, 6))});
    // The extra field is 17 bytes: a 4-byte head (the id 0x5455 and the length 13), a flags byte
    // and three 4-byte times. The flags value 7 marks all three as present.
    if (Get16(b, 28) != 17 || Get32(b, 30 + n) != 0x000D5455 || static_cast<std::uint8_t>(b[34 + n]) != 7)
        problem(K::LocalTimestampForm);
    // The central form holds one time only, so its length is 5 and the whole field 9 bytes; its
    // flags still say 7, as in the local header.
    if (Get16(b, cd + 30) != 9 || Get32(b, cd + 46 + n) != 0x00055455 ||
        static_cast<std::uint8_t>(b[cd + 50 + n]) != 7)
        problem(K::CentralTimestampForm);
    // Flags, method, time, date, CRC and both sizes agree between the two headers.
    if (b.compare(6, 20, b, cd + 8, 20) != 0 || Get16(b, cd + 28) != n || b.compare(30, n, b, cd + 46, n) != 0)
        problem(K::HeadersDisagree);
    if (Get32(b, cd + 42) != 0)
        problem(K::CentralPointsElsewhere);
    return problems;
}

// The layout of a one-entry archive: the first problem that stops reading it, if any.
std::optional<VerifyFinding> LayoutProblem(const std::string& path, const std::string& b)
{
    using K = VerifyFindingKind;
    const auto problem = [&path](K kind, std::vector<std::string> details = {}) {
        return VerifyFinding{kind, path, std::move(details)};
    };
    if (b.size() < 22 + 30 + 46)
        return problem(K::ArchiveTooShort, {std::to_string(b.size())});
    // The end record must be the very last 22 bytes, so an archive with a trailing comment is
    // refused here.
    const std::size_t end = b.size() - 22;
    if (Get32(b, end) != 0x06054B50)
        return problem(K::NoEndRecord);
    if (Get16(b, end + 8) != 1 || Get16(b, end + 10) != 1)
        return problem(K::NotOneEntry, {std::to_string(Get16(b, end + 10))});
    if (Get32(b, 0) != 0x04034B50)
        return problem(K::NoLocalHeader);
    const std::uint32_t n = Get16(b, 26);
    // The fixed parts are 30 + 17 + 46 + 9 + 22 = 124 bytes, and the name is stored twice. A name
    // of 8 bytes with 100 bytes of data gives 124 + 16 + 100 = 240. The sum is made in 64 bits so
    // that a huge recorded size cannot wrap round to match a small file.
    const std::uint64_t expected = 124ull + 2ull * n + Get32(b, 18);
    if (b.size() != expected)
        return problem(K::SizeDisagrees, {std::to_string(b.size()), std::to_string(expected)});
    // For that same archive the central directory starts at 30 + 8 + 17 + 100 = 155 and takes 63
    // bytes, which ends at 218, just where the end record begins.
    const std::size_t cd = 30 + n + 17 + Get32(b, 18);
    if (Get32(b, end + 16) != cd || Get32(b, end + 12) != 46 + n + 9 || Get32(b, cd) != 0x02014B50)
        return problem(K::CentralDirectoryMisplaced);
    return std::nullopt;
}

}  // namespace

BuildTime CompareBuildTime(const std::string& createTime, std::uint16_t dosTime, std::uint16_t dosDate,
                           std::optional<std::uint32_t> unixTime)
{
    return CompareBuildTime(createTime, dosTime, dosDate, unixTime, platform::SummerTimeShift().value_or(0));
}

BuildTime CompareBuildTime(const std::string& createTime, std::uint16_t dosTime, std::uint16_t dosDate,
                           std::optional<std::uint32_t> unixTime, std::int64_t summerShift)
{
    const auto named = ParseTimeString(createTime);
    if (!named)
        return BuildTime::Unknown;
    // With the date in the high half, comparing two keys as numbers orders them by date first,
    // then by time.
    const auto dosKey = [](std::int64_t local) {
        std::uint16_t time = 0;
        std::uint16_t date = 0;
        zip::DosTimeDate(local, time, date);
        return static_cast<std::uint32_t>(date) << 16 | time;
    };
    const std::uint32_t archiveKey = static_cast<std::uint32_t>(dosDate) << 16 | dosTime;
    const std::optional<std::int64_t> second = verify::ExactSecond(dosTime, unixTime);
    // The second addition keeps times before the epoch in range: -1 gives 59, not -1.
    const auto secondOf = [](std::int64_t local) { return (local % 60 + 60) % 60; };
    const auto same = [&](std::int64_t local) {
        return dosKey(local) == archiveKey && (!second || secondOf(local) == *second);
    };
    // With a shift of 3600 and a named time of 12:00, archive times of 11:00, 12:00 and 13:00 are
    // Same, while 11:30 is Older.
    for (const std::int64_t shift : {std::int64_t{0}, summerShift, -summerShift}) {
        if (same(*named + shift))
            return BuildTime::Same;
    }
    const std::uint32_t namedKey = dosKey(*named);
    if (namedKey != archiveKey)
        return archiveKey < namedKey ? BuildTime::Older : BuildTime::Newer;
    // `second` is set here: the keys are equal, so the unshifted try above can only have failed on
    // a second that differs.
    return *second < secondOf(*named) ? BuildTime::Older : BuildTime::Newer;
}

namespace {

// `details` with the code page the entry name reads as the archive's name in, when the one
// given does not and another does: a folder published with --codepage UTF-8 and verified
// without it. UTF-8 first, whose well-formed bytes are rarely anything else, then the table.
std::vector<std::string> WithLikelyCodePage(std::vector<std::string> details, std::string_view bytes,
                                            std::string_view title, const std::string& given)
{
    const auto givenPage = platform::FindEntryCodePage(given);
    std::vector<std::string_view> names{"UTF-8"};
    for (const auto& page : platform::kEntryCodePages)
        if (page.name != "UTF-8")
            names.push_back(page.name);
    // The first page that fits is added as one more detail; when none does, the details stay as
    // they came. U+FFFD in the converted text marks bytes the page could not read, so such a page
    // is passed over.
    for (const std::string_view name : names) {
        if (givenPage && givenPage->name == name)
            continue;
        const auto entry = platform::CodePageToUtf8(bytes, std::string(name));
        if (entry && entry->find("\xEF\xBF\xBD") == std::string::npos && UpToLastDot(*entry) == title) {
            details.emplace_back(name);
            break;
        }
    }
    return details;
}

}  // namespace

std::vector<VerifyFinding> VerifyArchive(const std::string& given, const std::string& codePage)
{
    const std::string path = VerifiedPath(given);
    using K = VerifyFindingKind;
    std::vector<VerifyFinding> problems;
    const auto problem = [&](K kind, std::vector<std::string> details = {}) {
        problems.push_back({kind, path, std::move(details)});
    };
    // Asked before the file is opened, as opening a fifo can block.
    if (auto odd = verify::NotRegularFileProblem(path)) {
        problems.push_back(std::move(*odd));
        return problems;
    }
    std::string b;
    if (!ReadWhole(path, b)) {
        problem(K::NotRead);
        return problems;
    }
    if (auto layout = LayoutProblem(path, b)) {
        problems.push_back(std::move(*layout));
        return problems;
    }
    const std::uint32_t n = Get16(b, 26);
    const std::uint32_t method = Get16(b, 8);
    const std::uint32_t csize = Get32(b, 18);
    const std::size_t cd = 30 + n + 17 + csize;
    problems = HeaderFieldProblems(path, b, n, method, cd);
    // The updater installs the entry under its own name: an archive copied over another
    // would put one file where another belongs.
    const std::string_view archiveName = verify::NameOf(path);
    // A file without the ".zip" ending has no title to compare with, so its entry name goes
    // unchecked.
    if (verify::EndsWithZip(archiveName)) {
        const std::string_view title = archiveName.substr(0, archiveName.size() - 4);
        const auto entry = platform::CodePageToUtf8(std::string_view(b).substr(30, n), codePage);
        if (!entry)
            problem(K::EntryNameUnreadable, {codePage});
        else if (!SameNameInFolder(UpToLastDot(*entry), title))
            problem(K::EntryNotArchiveName,
                    WithLikelyCodePage({*entry, std::string(title)}, std::string_view(b).substr(30, n), title, codePage));
    }

    const std::string data = b.substr(30 + n + 17, csize);
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    if (method == 8) {
        const std::uint32_t recorded = Get32(b, 22);
        const InflateOutcome inflated = Inflate(data, recorded, crc, size);
        // Both failures return at once: the CRC and size cover only part of the data, and
        // comparing them would add misleading findings.
        if (inflated == InflateOutcome::PastLimit) {
            problem(K::DataPastRecordedSize, {std::to_string(recorded)});
            return problems;
        }
        if (inflated == InflateOutcome::Broken) {
            problem(K::DeflateBroken);
            return problems;
        }
    } else {
        crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                               static_cast<uInt>(data.size())));
        size = data.size();
    }
    // After inflating, only a size below the recorded one can still show up here, as a larger one
    // has already returned.
    if (size != Get32(b, 22))
        problem(K::DataSizeDisagrees, {std::to_string(size), std::to_string(Get32(b, 22))});
    if (crc != Get32(b, 14))
        problem(K::CrcDisagrees);
    return problems;
}

}  // namespace ferrowind
