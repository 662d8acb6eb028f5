#pragma once

// The full package's pieces of output: a whole member, or one block of a large one, each
// written in its turn whichever thread made it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "file.h"
#include "zip_records.h"
#include "zip_source.h"
#include "zip_writer.h"

namespace ferrowind::zip {

// The buffer of a copy or a check, read at a time.
inline constexpr std::size_t kCopyBufferSize = ZipWriter::kStreamBufferSize;

// A large member deflated in blocks, which threads take in order.
struct BlockSource {
    Source source;
    std::string path;
    std::uint64_t blockCount = 0;
    std::uint64_t nextBlock = 0;
    std::uint64_t read = 0;  // source bytes taken so far
    bool ended = false;
    std::vector<unsigned char> window;
};

// How a piece goes out: raw bytes of a file, data made in memory, a block deflated
// once taken, or a stored source copied as it is read.
enum class Origin { Copy, Memory, Block, StoredSource };

// One piece of output: a whole member, or one block of a large one.
struct Piece {
    std::size_t member = 0;
    std::uint64_t block = 0;
    bool first = true;  // begins the member's entry
    bool last = true;   // ends it
    Origin origin = Origin::Memory;
    WideEntry entry;  // on the first piece; final on the last (but for Block and StoredSource)
    // Copy: the bytes at [copyOffset, +entry.compressedSize) of copyFile; from the earlier
    // package, their CRC-32 when they were checked.
    std::shared_ptr<const platform::File> copyFile;
    std::uint64_t copyOffset = 0;
    std::uint32_t copyCrc = 0;
    // Memory and Block: the data; Block: the CRC and length of the source bytes it holds.
    std::vector<unsigned char> data;
    std::uint32_t crc = 0;
    std::uint64_t read = 0;
    std::shared_ptr<BlockSource> blocks;  // Block and StoredSource
    enum class From { Archive, EarlierPackage, Source } from = From::Source;

    std::uint64_t Weight() const { return data.size(); }
};

// A piece's place in the output: its member, then its block.
using PieceKey = std::pair<std::size_t, std::uint64_t>;

}  // namespace ferrowind::zip
