#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_inventory.h"
#include "publish_report.h"
#include "release_manifest.h"

// What a publish does with each source file, decided against the previous release.

namespace ferrowind {

// What a publish would do with one source file, and the times that decided it.
struct FilePlan {
    CLocalFileInfo file;
    FileDecision decision = FileDecision::New;
    std::string strPreviousTime;  // createtime of the paired entry; empty when new
    std::optional<std::uint32_t> crc;  // the source's CRC-32 where the plan read the file
};

// Pairs each file with the first previous entry of the same key; one hash lookup a file.
std::vector<FilePlan> PlanPublish(const std::vector<CLocalFileInfo>& inventory,
                                  const CReleaseManifest& previous);

}  // namespace ferrowind
