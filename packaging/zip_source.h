#pragma once

// A source file as the writer reads it: opened and examined once, then read in steps that
// are counted and checksummed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "file.h"
#include "zip_records.h"
#include "zip_writer.h"

namespace ferrowind::zip {

struct Source {
    std::optional<platform::File> file;  // read only: closing it has nothing to report
    std::uint64_t size = 0;
    bool readOnly = false;
    bool hidden = false;
    std::int64_t mtime = 0;
    std::int64_t atime = 0;
    std::int64_t btime = 0;
    SourceExaminer examine;  // as the check gave it
};

// Opens the regular file at `path` into `source`; a ZipWriter code, with `cause` set on failure.
// A file whose size or last-write time is not what `check` lists fails with SourceChanged.
std::uint32_t OpenSource(const std::string& path, Source& source, ZipCause& cause, const SourceCheck& check = {});

// After the last read of `source`: kOk when it still has the size and last-write time it was
// opened with and `read` is that size; else kOpenFailed with cause SourceChanged (or
// SourceNotExamined when it cannot be examined).
std::uint32_t CheckUnchanged(const Source& source, std::uint64_t read, const std::string& path, ZipCause& cause);

// The entry's times and attributes from its source's, in the zone as it is now.
void SetTimesAndAttributes(Entry& entry, const Source& source);

// What an entry's data came to, or the first failure's code and cause.
struct DataResult {
    std::uint32_t code = ZipWriter::kOk;
    ZipCause cause;
    std::uint32_t crc = 0;
    std::uint64_t read = 0;
    std::uint64_t written = 0;
};

// Counts and checksums a block just read; false (with the result set) when reading
// failed or the source outgrew what the headers can record.
bool Account(const std::optional<std::size_t>& got, const platform::SysError& error,
             const unsigned char* data, const std::string& path, DataResult& result);

}  // namespace ferrowind::zip
