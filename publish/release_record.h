#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "release_manifest.h"
#include "zip_problem.h"

// The previous release as its full package records it: the bytes its clients were given.
// Used only inside publish/.

namespace ferrowind {

// What a package holds of one file: its entry name (in the entry code page), size and CRC-32.
struct RecordEntry {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// Why a record could or could not be read; what `strPath` holds is noted beside each.
enum class RecordStatus {
    Read,            // the package read
    NoPackageFolder, // nothing: no full-package folder is set, or it does not exist
    NoPackage,       // the folder: it holds no package
    Unreadable,      // the package; `zipProblem` says why, else the system's `strProblem`
};

struct ReleaseRecord {
    RecordStatus status = RecordStatus::NoPackageFolder;
    std::string strPath;
    std::string strProblem;  // the system's error text
    ZipProblem zipProblem;
    std::vector<RecordEntry> entries;  // directory order
};

// The package of the previous release in `packageDir`: the one named for the previous
// app.xml's program name and maximum version, else the newest archive there.
ReleaseRecord ReadReleaseRecord(const std::string& packageDir, const CReleaseManifest& previous);

// The package at `path`, read as a record; Unreadable when it is not an archive we can read.
ReleaseRecord ReadPackageRecord(const std::string& path);

// The newest archive in `dir` by its last-write time, whatever its name; empty when none.
std::string NewestPackage(const std::string& dir);

// Entries by their name up to its last "."; the first of a key counts.
std::unordered_map<std::string, const RecordEntry*> EntriesByKey(const ReleaseRecord& record);

}  // namespace ferrowind
