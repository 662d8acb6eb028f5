#pragma once

// The archive's records as the updater reads them: local header, central header and end
// record, each written field by field in little-endian order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ferrowind::zip {

constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagMaximumCompression = 0x0002;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::size_t kLocalFixedSize = 30;
constexpr std::size_t kLocalExtraSize = 17;
// Every size and offset a record holds without ZIP64.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

// One entry's fields, as both its headers carry them.
struct Entry {
    std::string name;  // in the entry code page, slashes only
    std::uint16_t flags = 0;
    std::uint16_t method = kMethodDeflated;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
    std::uint32_t mtime = 0;
    std::uint32_t atime = 0;
    std::uint32_t ctime = 0;
};

// The kLocalFixedSize bytes before the name; rewritten alone once the sizes are known.
void PutLocalFixed(std::vector<std::uint8_t>& out, const Entry& e);
std::vector<std::uint8_t> LocalHeader(const Entry& e);
std::vector<std::uint8_t> CentralHeader(const Entry& e);
std::vector<std::uint8_t> EndRecord(std::uint16_t entries, std::uint32_t directorySize,
                                    std::uint32_t directoryOffset);

// The DOS attributes in the low half, the Unix mode in the high half.
std::uint32_t ExternalAttributes(bool readOnly, bool hidden);

}  // namespace ferrowind::zip
