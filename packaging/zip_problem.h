#pragma once

// Why an archive anyone may have written cannot be read, as values: the kind, and the central
// header it concerns. The front ends word them (ZipProblemText in cli_texts/ in English).

#include <cstdint>

namespace ferrowind {

// What stopped the reading of an archive's directory or of where an entry's data lies.
enum class ZipProblemKind {
    None,                  // read
    // The central directory, as ReadZipDirectory reads it.
    TooShort,              // the file is too short for an archive
    NotRead,               // bytes it needed could not be read
    NoEndRecord,           // no end record at the end of the file
    Zip64EndMisplaced,     // the ZIP64 end record is not where its locator says
    DirectoryMisplaced,    // the central directory is not where the end record says
    DirectoryTooLarge,     // the central directory is larger than kMaxDirectorySize
    TooManyEntries,        // the end record counts more entries than the directory can hold
    HeaderBroken,          // `header`: a central header does not lie within the directory
    HeaderZip64Broken,     // `header`: a central header's ZIP64 field lacks a value it needs
    // An entry's data, as LocateEntryData finds it.
    NoLocalHeader,         // no local header where the central directory says
    LocalHeaderDisagrees,  // the local header does not match the central directory
    DataPastEnd,           // the data runs past the end of the file
};

struct ZipProblem {
    ZipProblemKind kind = ZipProblemKind::None;
    std::uint64_t header = 0;  // the central header, counted from 1, for the Header kinds
    friend bool operator==(const ZipProblem&, const ZipProblem&) = default;
};

}  // namespace ferrowind
