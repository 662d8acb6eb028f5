// The archive's records, field by field: what each header holds and in which order.

#include "zip_records.h"

namespace ferrowind::zip {
namespace {

constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionNeededZip64 = 45;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kVersionMadeBy = 0x0B17;
constexpr std::uint16_t kExtendedTimestampId = 0x5455;
constexpr std::uint8_t kTimestampFlags = 0x07;
constexpr std::size_t kCentralFixedSize = 46;
constexpr std::size_t kCentralExtraSize = 9;

void Put8(std::vector<std::uint8_t>& out, std::uint8_t value) { out.push_back(value); }

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

void Put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    Put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFFu));
    Put32(out, static_cast<std::uint32_t>(value >> 32));
}

void PutBytes(std::vector<std::uint8_t>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// From the flags to the extra field's length: the run both headers hold alike.
void PutSharedFields(std::vector<std::uint8_t>& out, const Entry& e, std::size_t extraSize) {
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, e.dosTime);
    Put16(out, e.dosDate);
    Put32(out, e.crc);
    Put32(out, e.compressedSize);
    Put32(out, e.uncompressedSize);
    Put16(out, static_cast<std::uint16_t>(e.name.size()));
    Put16(out, static_cast<std::uint16_t>(extraSize));
}

void PutLocalTimestamp(std::vector<std::uint8_t>& out, const Entry& e) {
    Put16(out, kExtendedTimestampId);
    Put16(out, static_cast<std::uint16_t>(kLocalExtraSize - 4));
    Put8(out, kTimestampFlags);
    Put32(out, e.mtime);
    Put32(out, e.atime);
    Put32(out, e.ctime);
}

std::vector<std::uint8_t> Local(const Entry& e, std::uint16_t version, const std::vector<std::uint8_t>& zip64) {
    std::vector<std::uint8_t> out;
    out.reserve(kLocalFixedSize + e.name.size() + kLocalExtraSize + zip64.size());
    Put32(out, kLocalHeaderSignature);
    Put16(out, version);
    PutSharedFields(out, e, kLocalExtraSize + zip64.size());
    PutBytes(out, e.name);
    PutLocalTimestamp(out, e);
    out.insert(out.end(), zip64.begin(), zip64.end());
    return out;
}

std::vector<std::uint8_t> Central(const Entry& e, std::uint16_t version, const std::vector<std::uint8_t>& zip64) {
    std::vector<std::uint8_t> out;
    out.reserve(kCentralFixedSize + e.name.size() + kCentralExtraSize + zip64.size());
    Put32(out, kCentralHeaderSignature);
    Put16(out, kVersionMadeBy);
    Put16(out, version);
    PutSharedFields(out, e, kCentralExtraSize + zip64.size());
    Put16(out, 0);  // comment length
    Put16(out, 0);  // disk number start
    Put16(out, 0);  // internal attributes
    Put32(out, e.externalAttributes);
    Put32(out, e.localHeaderOffset);
    PutBytes(out, e.name);
    Put16(out, kExtendedTimestampId);
    Put16(out, static_cast<std::uint16_t>(kCentralExtraSize - 4));
    // The central field carries the modification time only, yet keeps all three flags.
    Put8(out, kTimestampFlags);
    Put32(out, e.mtime);
    out.insert(out.end(), zip64.begin(), zip64.end());
    return out;
}

// A 32-bit field for `value`: the value, or all ones when it goes to the ZIP64 field.
std::uint32_t Narrow(std::uint64_t value, bool wide) {
    return wide ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(value);
}

// The ZIP64 field: only the values whose 32-bit fields hold all ones, in the order the
// format fixes (uncompressed size, compressed size, local header offset).
std::vector<std::uint8_t> Zip64Field(const std::vector<std::uint64_t>& values) {
    std::vector<std::uint8_t> out;
    if (values.empty()) return out;
    Put16(out, kZip64ExtraId);
    Put16(out, static_cast<std::uint16_t>(8 * values.size()));
    for (const std::uint64_t v : values) Put64(out, v);
    return out;
}

bool WideOffset(const WideEntry& e) { return e.localHeaderOffset >= kMax32; }

bool WideSizes(const WideEntry& e) {
    return e.zip64Sizes || e.compressedSize >= kMax32 || e.uncompressedSize >= kMax32;
}

Entry NarrowFields(const WideEntry& e) {
    Entry narrow = e.fields;
    const bool sizes = WideSizes(e);
    narrow.compressedSize = Narrow(e.compressedSize, sizes);
    narrow.uncompressedSize = Narrow(e.uncompressedSize, sizes);
    narrow.localHeaderOffset = Narrow(e.localHeaderOffset, WideOffset(e));
    return narrow;
}

std::uint16_t VersionNeeded(const WideEntry& e) {
    return WideSizes(e) || WideOffset(e) ? kVersionNeededZip64 : kVersionNeeded;
}

}  // namespace

void PutLocalFixed(std::vector<std::uint8_t>& out, const Entry& e) {
    Put32(out, kLocalHeaderSignature);
    Put16(out, kVersionNeeded);
    PutSharedFields(out, e, kLocalExtraSize);
}

std::vector<std::uint8_t> LocalHeader(const Entry& e) { return Local(e, kVersionNeeded, {}); }

std::vector<std::uint8_t> CentralHeader(const Entry& e) { return Central(e, kVersionNeeded, {}); }

std::vector<std::uint8_t> WideLocalHeader(const WideEntry& e) {
    // A local header has no offset of its own to widen; its sizes go wide together.
    std::vector<std::uint64_t> wide;
    if (WideSizes(e)) wide = {e.uncompressedSize, e.compressedSize};
    return Local(NarrowFields(e), VersionNeeded(e), Zip64Field(wide));
}

std::vector<std::uint8_t> WideCentralHeader(const WideEntry& e) {
    std::vector<std::uint64_t> wide;
    if (WideSizes(e)) wide = {e.uncompressedSize, e.compressedSize};
    if (WideOffset(e)) wide.push_back(e.localHeaderOffset);
    return Central(NarrowFields(e), VersionNeeded(e), Zip64Field(wide));
}

std::vector<std::uint8_t> Zip64EndRecord(std::uint64_t entries, std::uint64_t directorySize,
                                         std::uint64_t directoryOffset) {
    std::vector<std::uint8_t> out;
    out.reserve(56);
    Put32(out, kZip64EndSignature);
    Put64(out, 44);  // the record's size after this field
    Put16(out, kVersionMadeBy);
    Put16(out, kVersionNeededZip64);
    Put32(out, 0);  // this disk
    Put32(out, 0);  // the disk of the central directory
    Put64(out, entries);
    Put64(out, entries);
    Put64(out, directorySize);
    Put64(out, directoryOffset);
    return out;
}

std::vector<std::uint8_t> Zip64Locator(std::uint64_t endRecordOffset) {
    std::vector<std::uint8_t> out;
    out.reserve(20);
    Put32(out, kZip64LocatorSignature);
    Put32(out, 0);  // the disk of the ZIP64 end record
    Put64(out, endRecordOffset);
    Put32(out, 1);  // disks in all
    return out;
}

std::vector<std::uint8_t> EndRecord(std::uint16_t entries, std::uint32_t directorySize,
                                    std::uint32_t directoryOffset) {
    std::vector<std::uint8_t> out;
    out.reserve(22);
    Put32(out, kEndRecordSignature);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, entries);
    Put16(out, entries);
    Put32(out, directorySize);
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

std::uint32_t ExternalAttributes(bool readOnly, bool hidden) {
    std::uint32_t low = 0x20;  // archive: no backup marker exists here
    if (readOnly) low |= 0x01;
    if (hidden) low |= 0x02;
    std::uint32_t mode = 0x8000 | 0x0100;
    if (!readOnly) mode |= 0x0080;
    return (mode << 16) | low;
}

}  // namespace ferrowind::zip
