#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// CRC-32 of source files, read on several threads. Used only inside publish/.

namespace ferrowind {

// The CRC-32 and size of each file at `paths`, in order; nothing for a file that cannot be
// read (packing it then reports why). `jobs` threads, 0 for one per core.
struct SourceChecksum {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};
std::vector<std::optional<SourceChecksum>> ChecksumFiles(const std::vector<std::string>& paths, unsigned jobs);

}  // namespace ferrowind
