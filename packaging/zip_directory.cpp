// The central directory reader: the end record found from the end of the file, the ZIP64
// records when the locator is there, then each header within the directory's bounds.

#include "zip_directory.h"
#include "zip_records.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace ferrowind {

// Gets an archive's entries, and the place of each entry's data, out of positioned reads. The code
// sees the bytes only through a ReadAt: ReaderOf makes one from a file, and BlockReadAt wraps one
// in a cached window. ReadZipDirectory loads the whole directory into a string and steps through
// it by the lengths ReadCentralHeader returns, with ApplyZip64 replacing the fields too narrow for
// their value. LocateEntryData then takes one of those entries and follows it to the local header.
// Failures come back as a ZipProblem, and a failed directory keeps no entries.
ReadAt ReaderOf(const platform::File& file)
{
    return [&file](std::uint64_t offset, void* data, std::size_t size) {
        auto* p = static_cast<unsigned char*>(data);
        while (size > 0) {
            const auto got = file.ReadAt(p, size, offset);
            // A read may give fewer bytes than asked, so the loop goes on from where it stopped;
            // zero bytes has to count as failure, or the loop would never end.
            if (!got || *got == 0)
                return false;
            p += *got;
            offset += *got;
            size -= *got;
        }
        return true;
    };
}

namespace {

using zip::kCentralHeaderSignature;
using zip::kEndRecordSignature;
using zip::kLocalHeaderSignature;
using zip::kZip64EndSignature;
using zip::kZip64LocatorSignature;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralFixed = 46;
constexpr std::size_t kLocalFixed = 30;
// In a central header this value means that the real one is in the ZIP64 field.
constexpr std::uint32_t kAllOnes32 = 0xFFFFFFFFu;

std::uint16_t Get16(const std::string& b, std::size_t at) {
    // Each char goes through uint8_t first, since a signed char of 0x80 or more would spread its
    // sign over the high byte. Bytes 50 4B give 0x4B50. The caller must have checked that both
    // bytes are there.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

std::uint32_t Get32(const std::string& b, std::size_t at) {
    return Get16(b, at) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}

std::uint64_t Get64(const std::string& b, std::size_t at) {
    return Get32(b, at) | static_cast<std::uint64_t>(Get32(b, at + 4)) << 32;
}

bool ReadBytes(const ReadAt& read, std::uint64_t offset, std::size_t size, std::string& out) {
    // The whole size is allocated before anything is read, so callers bound it first.
    out.assign(size, '\0');
    return size == 0 || read(offset, out.data(), size);
}

// Applies the ZIP64 field of `extra` to the values whose 32-bit fields hold all ones.
bool ApplyZip64(const std::string& extra, bool wideU, bool wideC, bool wideOffset, ZipDirectoryEntry& e) {
    // Walks the extra field's blocks, each a 2-byte id, a 2-byte length and that many bytes. Fewer
    // than four bytes left at the end are ignored.
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t id = Get16(extra, at);
        const std::size_t size = Get16(extra, at + 2);
        if (at + 4 + size > extra.size()) return false;
        if (id == 0x0001) {
            std::size_t p = at + 4;
            const std::size_t end = p + size;
            // The order is fixed and only widened values take up room: with the uncompressed size
            // and the offset wide, the offset is the second group of 8 bytes, not the third.
            for (auto [wide, value] : {std::pair{wideU, &e.uncompressedSize}, std::pair{wideC, &e.compressedSize},
                                       std::pair{wideOffset, &e.localHeaderOffset}}) {
                if (!wide) continue;
                if (p + 8 > end) return false;
                *value = Get64(extra, p);
                p += 8;
            }
            return true;
        }
        at += 4 + size;
    }
    // Without a ZIP64 block the header is still good, provided no value was waiting for one.
    return !wideU && !wideC && !wideOffset;
}

}  // namespace

ReadAt BlockReadAt(ReadAt read, std::uint64_t fileSize, std::size_t blockSize) {
    struct Window {
        std::vector<unsigned char> bytes;  // those of the file from `start` on
        std::uint64_t start = 0;
    };
    // Shared, as ReadAt is copied by value.
    auto window = std::make_shared<Window>();
    // Copies of the returned reader move one common window, so they must not be used from several
    // threads at once.
    return [read = std::move(read), fileSize, blockSize, window](std::uint64_t offset, void* data,
                                                                 std::size_t size) {
        // Subtracting from fileSize, once offset is known not to exceed it, avoids the wrap that
        // offset + size could have.
        if (offset > fileSize || size > fileSize - offset) return false;
        auto* out = static_cast<unsigned char*>(data);
        while (size > 0) {
            Window& w = *window;
            // An empty window never matches, so the first read always falls through to the code
            // below.
            if (offset >= w.start && offset - w.start < w.bytes.size()) {
                const auto at = static_cast<std::size_t>(offset - w.start);
                const std::size_t n = std::min(size, w.bytes.size() - at);
                std::memcpy(out, w.bytes.data() + at, n);
                out += n;
                offset += n;
                size -= n;
                continue;
            }
            // What is left may be smaller than the request, its start having come from the window.
            // With blocks of 100 and a window over 0 to 99, 30 bytes at 90 take 10 from the
            // window, then refill it at 100 for the other 20.
            if (size >= blockSize) return read(offset, out, size);
            w.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, fileSize - offset)));
            w.start = offset;
            if (!read(offset, w.bytes.data(), w.bytes.size())) {
                // A failed read may have left the window partly filled; emptying it keeps later
                // reads from being served those bytes.
                w.bytes.clear();
                return false;
            }
        }
        return true;
    };
}

namespace {

// The central header at `at` of the directory `b`, read into `e`; the bytes it takes, or
// nothing with `broken` set when it does not fit the directory or its ZIP64 field is wrong.
std::optional<std::size_t> ReadCentralHeader(const std::string& b, std::size_t at, ZipDirectoryEntry& e,
                                             ZipProblemKind& broken) {
    broken = ZipProblemKind::HeaderBroken;
    // The subtraction cannot wrap: `at` starts at 0 and grows only by lengths already checked
    // against the directory.
    if (b.size() - at < kCentralFixed || Get32(b, at) != kCentralHeaderSignature) return std::nullopt;
    const std::size_t n = Get16(b, at + 28);
    const std::size_t m = Get16(b, at + 30);
    const std::size_t k = Get16(b, at + 32);
    if (b.size() - at - kCentralFixed < n + m + k) return std::nullopt;
    e.versionNeeded = Get16(b, at + 6);
    e.flags = Get16(b, at + 8);
    e.method = Get16(b, at + 10);
    e.dosTime = Get16(b, at + 12);
    e.dosDate = Get16(b, at + 14);
    e.crc = Get32(b, at + 16);
    e.compressedSize = Get32(b, at + 20);
    e.uncompressedSize = Get32(b, at + 24);
    e.externalAttributes = Get32(b, at + 38);
    e.localHeaderOffset = Get32(b, at + 42);
    e.name = b.substr(at + kCentralFixed, n);
    broken = ZipProblemKind::HeaderZip64Broken;
    // The three tests are passed by value, so they still describe the 32-bit fields after
    // ApplyZip64 has overwritten them.
    if (!ApplyZip64(b.substr(at + kCentralFixed + n, m), e.uncompressedSize == kAllOnes32,
                    e.compressedSize == kAllOnes32, e.localHeaderOffset == kAllOnes32, e))
        return std::nullopt;
    broken = ZipProblemKind::None;
    return kCentralFixed + n + m + k;
}

}  // namespace

ZipDirectory ReadZipDirectory(const ReadAt& read, std::uint64_t fileSize) {
    ZipDirectory dir;
    using P = ZipProblemKind;
    // Moves `dir` out, so each use must return at once.
    const auto fail = [&dir](P kind, std::uint64_t header = 0) {
        dir.entries.clear();
        dir.problem = {kind, header};
        return std::move(dir);
    };
    if (fileSize < kEndSize) return fail(P::TooShort);
    // The end record: at the very end when the archive has no comment, as ours never do;
    // else searched back over the longest comment it may have.
    std::uint64_t tailSize = kEndSize;
    std::string tail;
    if (!ReadBytes(read, fileSize - tailSize, kEndSize, tail)) return fail(P::NotRead);
    if (Get32(tail, 0) != kEndRecordSignature || Get16(tail, 20) != 0) {
        // The comment's length is a 16-bit field, so the record starts at most 22 + 65,535 =
        // 65,557 bytes before the end.
        tailSize = std::min<std::uint64_t>(fileSize, kEndSize + 0xFFFF);
        if (!ReadBytes(read, fileSize - tailSize, static_cast<std::size_t>(tailSize), tail)) return fail(P::NotRead);
    }
    std::optional<std::size_t> endAt;
    // Runs from the last place a whole record fits down to 0, so the match nearest the end wins.
    for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
        // The comment must end exactly where the file does, which rules out most chance signatures
        // inside a comment.
        if (Get32(tail, at) == kEndRecordSignature && at + kEndSize + Get16(tail, at + 20) == tail.size()) {
            endAt = at;
            break;
        }
    }
    if (!endAt) return fail(P::NoEndRecord);
    const std::uint64_t endOffset = fileSize - tailSize + *endAt;
    std::uint64_t entries = Get16(tail, *endAt + 10);
    std::uint64_t directorySize = Get32(tail, *endAt + 12);
    std::uint64_t directoryOffset = Get32(tail, *endAt + 16);
    std::uint64_t directoryLimit = endOffset;  // the directory ends before the records after it

    if (endOffset >= kLocatorSize) {
        std::string locator;
        if (!ReadBytes(read, endOffset - kLocatorSize, kLocatorSize, locator)) return fail(P::NotRead);
        if (Get32(locator, 0) == kZip64LocatorSignature) {
            const std::uint64_t zip64At = Get64(locator, 8);
            // The record must end at or before the locator. With the end record at 978 the locator
            // is at 958, so zip64At may be 902 at most. The first test keeps the second's
            // subtraction from wrapping.
            if (zip64At > endOffset - kLocatorSize || endOffset - kLocatorSize - zip64At < kZip64EndSize)
                return fail(P::Zip64EndMisplaced);
            std::string record;
            if (!ReadBytes(read, zip64At, kZip64EndSize, record)) return fail(P::NotRead);
            if (Get32(record, 0) != kZip64EndSignature) return fail(P::Zip64EndMisplaced);
            // Once the locator is found, these replace all three classic values, whether or not
            // those were all ones.
            entries = Get64(record, 32);
            directorySize = Get64(record, 40);
            directoryOffset = Get64(record, 48);
            directoryLimit = zip64At;
            dir.zip64 = true;
        }
    }
    if (directoryOffset > directoryLimit || directorySize > directoryLimit - directoryOffset)
        return fail(P::DirectoryMisplaced);
    if (directorySize > kMaxDirectorySize) return fail(P::DirectoryTooLarge);
    // Each header takes at least its fixed part: a count beyond that is false.
    if (entries > directorySize / kCentralFixed) return fail(P::TooManyEntries);

    std::string b;
    if (!ReadBytes(read, directoryOffset, static_cast<std::size_t>(directorySize), b)) return fail(P::NotRead);
    // The checks above keep this within 64 MiB / 46, about 1.46 million entries, whatever count
    // the file claims.
    dir.entries.reserve(static_cast<std::size_t>(entries));
    std::size_t at = 0;
    // The count ends the walk; directory bytes after the last counted header are not looked at.
    for (std::uint64_t i = 0; i < entries; ++i) {
        ZipDirectoryEntry e;
        P broken = P::None;
        const auto taken = ReadCentralHeader(b, at, e, broken);
        if (!taken) return fail(broken, i + 1);
        dir.entries.push_back(std::move(e));
        at += *taken;
    }
    return dir;
}

std::optional<ZipEntryData> LocateEntryData(const ReadAt& read, std::uint64_t fileSize,
                                            const ZipDirectoryEntry& entry, ZipProblem& problem) {
    problem = {};
    std::string fixed;
    // The order matters: the offset is checked before the read, and the read before the signature.
    // A failed read is also reported as NoLocalHeader.
    if (entry.localHeaderOffset > fileSize || fileSize - entry.localHeaderOffset < kLocalFixed ||
        !ReadBytes(read, entry.localHeaderOffset, kLocalFixed, fixed) || Get32(fixed, 0) != kLocalHeaderSignature) {
        problem = {ZipProblemKind::NoLocalHeader};
        return std::nullopt;
    }
    // The local header's own lengths are used, as its extra field may differ in size from the
    // central one. At offset 0, a name of 8 and an extra of 17 put the data at 30 + 8 + 17 = 55.
    const std::size_t n = Get16(fixed, 26);
    const std::size_t m = Get16(fixed, 28);
    const std::uint64_t dataAt = entry.localHeaderOffset + kLocalFixed + n + m;
    std::string nameAndExtra;
    if (dataAt > fileSize || !ReadBytes(read, entry.localHeaderOffset + kLocalFixed, n + m, nameAndExtra) ||
        nameAndExtra.compare(0, n, entry.name) != 0 || n != entry.name.size()) {
        problem = {ZipProblemKind::LocalHeaderDisagrees};
        return std::nullopt;
    }
    // The size comes from the central directory; the local header's sizes are not consulted.
    if (entry.compressedSize > fileSize - dataAt) {
        problem = {ZipProblemKind::DataPastEnd};
        return std::nullopt;
    }
    return ZipEntryData{dataAt, nameAndExtra.substr(n)};
}

}  // namespace ferrowind
