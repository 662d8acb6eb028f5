#pragma once

// The archive's records as the updater reads them: local header, central header and end
// record, each written field by field in little-endian order; and the ZIP64 forms the full
// package takes past 4 GiB or 65,534 entries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ferrowind::zip {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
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

// An entry of the full package: the per-file fields, with sizes and offset that may pass
// 32 bits. Without ZIP64 its headers are byte for byte the per-file archive's.
struct WideEntry {
    Entry fields;  // its sizes and offset are not used
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
    bool zip64Sizes = false;  // both headers carry the sizes in a ZIP64 field
};

// Version needed 45 and a ZIP64 field wherever a 32-bit field cannot hold the value (or
// zip64Sizes is set); otherwise the per-file records exactly.
std::vector<std::uint8_t> WideLocalHeader(const WideEntry& e);
std::vector<std::uint8_t> WideCentralHeader(const WideEntry& e);
// The ZIP64 end record and its locator, written before the classic end record.
std::vector<std::uint8_t> Zip64EndRecord(std::uint64_t entries, std::uint64_t directorySize,
                                         std::uint64_t directoryOffset);
std::vector<std::uint8_t> Zip64Locator(std::uint64_t endRecordOffset);

// The DOS attributes in the low half, the Unix mode in the high half.
std::uint32_t ExternalAttributes(bool readOnly, bool hidden);

}  // namespace ferrowind::zip
