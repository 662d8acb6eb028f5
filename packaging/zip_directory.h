#pragma once

// Reading an archive's central directory, classic or ZIP64, from bytes anyone may have
// written: every offset and length is checked against the file before it is used.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file.h"
#include "zip_problem.h"

namespace ferrowind {

// Reads exactly `size` bytes at `offset`; false when they cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, void* data, std::size_t size)>;

// ReadAt over an open file, which must outlive it.
ReadAt ReaderOf(const platform::File& file);

// The size of BlockReadAt's window.
inline constexpr std::size_t kReadBlockSize = 1u << 20;

// `read` through a window of `blockSize` bytes of the file of `fileSize` bytes: a reader
// walking an archive in order (each local header, then its data) makes one call of `read`
// per block rather than several per entry, where each call is costly (under wine, a system
// call costs about a hundred times what it costs on Linux). A read of a block or more goes
// straight to `read`; one outside the file fails without reaching it.
ReadAt BlockReadAt(ReadAt read, std::uint64_t fileSize, std::size_t blockSize = kReadBlockSize);

// One entry as the central directory records it, ZIP64 fields applied.
struct ZipDirectoryEntry {
    std::string name;  // the bytes of the name, in the archive's code page
    std::uint16_t versionNeeded = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t externalAttributes = 0;
};

// The entries in directory order, or why none can be trusted.
struct ZipDirectory {
    std::vector<ZipDirectoryEntry> entries;
    bool zip64 = false;
    ZipProblem problem;  // kind None when the directory was read
};

// A central directory larger than this is not read: no release comes near it.
inline constexpr std::uint64_t kMaxDirectorySize = 64u << 20;

// The directory of the archive of `fileSize` bytes behind `read`.
ZipDirectory ReadZipDirectory(const ReadAt& read, std::uint64_t fileSize);

// Where an entry's data lies, from its local header, which must hold the same name; the
// local header's extra field beside it. Nothing, with `problem` set (NoLocalHeader,
// LocalHeaderDisagrees, DataPastEnd), when the header or the data does not lie within the file.
struct ZipEntryData {
    std::uint64_t offset = 0;
    std::string localExtra;
};
std::optional<ZipEntryData> LocateEntryData(const ReadAt& read, std::uint64_t fileSize,
                                            const ZipDirectoryEntry& entry, ZipProblem& problem);

}  // namespace ferrowind
