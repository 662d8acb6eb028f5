#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zip_writer.h"

// CRC-32 of source files, read on several threads. Used only inside publish/.

namespace ferrowind {

// A source file to read, as the listing saw it.
struct ChecksumSource {
    std::string strPath;
    ListedSource listed;
};

// The CRC-32 and size of each file of `sources`, in order; nothing for a file that cannot be
// read, or that is not as the listing saw it or changes while it is read each of the three
// times it is read (packing it then reports why). `jobs` threads, 0 for one per core;
// `examine` as the writer takes it.
struct SourceChecksum {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};
std::vector<std::optional<SourceChecksum>> ChecksumFiles(const std::vector<ChecksumSource>& sources, unsigned jobs,
                                                         const SourceExaminer& examine = {});

}  // namespace ferrowind
