#pragma once

// The full-install package: one archive of a whole release, each entry as the release's
// one-entry archive holds it, built from compressed data already made wherever there is some.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zip_writer.h"

namespace ferrowind {

// One file of the release.
struct PackageMember {
    std::string strName;         // the entry name (UTF-8): the source file's name
    std::string strSourcePath;
    std::string strArchivePath;  // its one-entry archive made in this run; empty when none
    std::optional<std::uint32_t> sourceCrc;  // the source's CRC-32 when the caller has read it
    // The source as the caller's listing saw it; a source read otherwise is still being written.
    std::optional<ListedSource> listed = std::nullopt;
};

struct PackageOptions {
    std::string strCodepage = FERROWIND_ENTRY_CODEPAGE;
    unsigned nJobs = 0;  // 0: one per core
    Compression compression = Compression::Standard;  // of the entries packed from sources
    // An earlier package whose entries may be copied; empty for none.
    std::string strEarlierPackage;
    SourceExaminer examineSource = {};  // as the writer takes it
};

// Where the package's entries came from.
struct PackageCounts {
    std::size_t nFromArchives = 0;        // copied raw from this run's one-entry archives
    std::size_t nFromEarlierPackage = 0;  // copied raw from the earlier package
    std::size_t nFromSources = 0;         // deflated (or stored) from the source file
};

struct PackageResult {
    std::uint32_t code = ZipWriter::kOk;  // ZipWriter's codes
    ZipCause cause;
    PackageCounts counts;
    bool zip64 = false;  // the package needed ZIP64 records
    // Members whose entry in the earlier package is damaged (its data does not inflate to
    // its recorded CRC and size), packed from their sources instead; their names, in order.
    std::vector<std::string> damagedEntries;
};

// Called after each member, one call at a time, with its source bytes.
using PackageProgress = std::function<void(std::uint64_t bytes)>;

// Writes every member, in order, into a package at `path` (created new, never through
// what has the name). A member
// packed in this run is copied raw from its archive; any other is copied raw from the
// earlier package when that holds an entry of the same name, size, DOS time, method and
// CRC (the source's CRC computed for it) whose data inflates to that CRC; the rest is packed
// from its source, large files in blocks on several threads. ZIP64 records past 4 GiB or
// 65,534 entries. Should the earlier package change between an entry's check and its copy,
// the package is written again from its start without it. A source that changes while it is
// read (ZipWriter's SourceCheck) has the package written again from its start, twice at
// most; then the package fails with cause SourceChanged.
PackageResult WriteFullPackage(const std::vector<PackageMember>& members, const PackageOptions& options,
                               const std::string& path, const PackageProgress& progress = {});
// The same into a caller's sink; it cannot be started again, so an earlier package changed
// under a copy fails the package.
PackageResult WriteFullPackage(const std::vector<PackageMember>& members, const PackageOptions& options,
                               ZipSink sink, const PackageProgress& progress = {});
// The same into sinks the caller makes: the first, and a fresh one when the package starts
// again; nothing when no (further) sink can be had.
PackageResult WriteFullPackage(const std::vector<PackageMember>& members, const PackageOptions& options,
                               const std::function<std::optional<ZipSink>()>& sinks,
                               const PackageProgress& progress = {});

}  // namespace ferrowind
