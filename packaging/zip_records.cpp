// The archive's records, field by field: what each header holds and in which order.

#include "zip_records.h"

namespace ferrowind::zip {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint16_t kVersionNeeded = 20;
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

}  // namespace

void PutLocalFixed(std::vector<std::uint8_t>& out, const Entry& e) {
    Put32(out, kLocalHeaderSignature);
    Put16(out, kVersionNeeded);
    PutSharedFields(out, e, kLocalExtraSize);
}

std::vector<std::uint8_t> LocalHeader(const Entry& e) {
    std::vector<std::uint8_t> out;
    out.reserve(kLocalFixedSize + e.name.size() + kLocalExtraSize);
    PutLocalFixed(out, e);
    PutBytes(out, e.name);
    Put16(out, kExtendedTimestampId);
    Put16(out, static_cast<std::uint16_t>(kLocalExtraSize - 4));
    Put8(out, kTimestampFlags);
    Put32(out, e.mtime);
    Put32(out, e.atime);
    Put32(out, e.ctime);
    return out;
}

std::vector<std::uint8_t> CentralHeader(const Entry& e) {
    std::vector<std::uint8_t> out;
    out.reserve(kCentralFixedSize + e.name.size() + kCentralExtraSize);
    Put32(out, kCentralHeaderSignature);
    Put16(out, kVersionMadeBy);
    Put16(out, kVersionNeeded);
    PutSharedFields(out, e, kCentralExtraSize);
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
