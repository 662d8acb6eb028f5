#pragma once

// The earlier package a full package may copy entries from: its central directory by name,
// and the check that an entry's data is what its record says.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "file.h"
#include "zip_directory.h"

namespace ferrowind::zip {

// The size the file's status gives; 0 when it gives none.
std::uint64_t FileSize(const platform::File& file);

// The earlier package's entries by name; the first of a name counts.
struct EarlierPackage {
    std::string path;
    std::optional<platform::File> file;
    std::uint64_t size = 0;
    std::unordered_map<std::string, ZipDirectoryEntry> byName;
};

// The package at `path` with the entries its directory lists; none when `path` is empty or
// the file cannot be opened or read as an archive.
std::shared_ptr<EarlierPackage> OpenEarlierPackage(const std::string& path);

// Whether the entry's data at `offset` reads and inflates (stored: is) to its recorded size
// and CRC, ending with its stream; the data goes into `kept` when given, and `dataCrc` is
// the CRC-32 of the data read when it is not kept.
bool EarlierDataSound(const EarlierPackage& earlier, const ZipDirectoryEntry& e, std::uint64_t offset,
                      std::vector<unsigned char>* kept, std::uint32_t& dataCrc);

}  // namespace ferrowind::zip
