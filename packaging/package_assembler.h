#pragma once

// The full package's records in order: local headers and data as they come, the central
// directory at the end, ZIP64 records where a 32-bit field cannot hold a value.

#include <cstdint>
#include <string>
#include <vector>

#include "zip_records.h"
#include "zip_writer.h"

namespace ferrowind::zip {

// Each call returns false, with `cause` set, on failure; the first failure stays.
class PackageAssembler {
public:
    PackageAssembler(ZipSink sink, std::string archive);

    // Writes the local header at the current position, which it records in `entry`.
    bool BeginEntry(WideEntry& entry, ZipCause& cause);
    bool WriteData(const void* data, std::size_t size, ZipCause& cause);
    // Rewrites the local header when `rewrite` (its sizes and CRC were provisional, and must
    // still fit the header as written), then lists the entry for the central directory.
    bool EndEntry(const WideEntry& entry, bool rewrite, ZipCause& cause);
    // The central directory and end records, then the sink's close.
    bool Close(ZipCause& cause);

    std::uint64_t Position() const { return m_position; }
    bool Zip64() const { return m_zip64; }

private:
    bool Write(const std::vector<std::uint8_t>& bytes, ZipCause& cause);
    bool Call(bool ok, ZipCause& cause);

    ZipSink m_sink;
    std::string m_archive;
    std::uint64_t m_position = 0;
    bool m_broken = false;
    bool m_zip64 = false;
    std::size_t m_headerSize = 0;  // of the latest local header
    std::vector<WideEntry> m_entries;
};

}  // namespace ferrowind::zip
