#pragma once

#include <optional>
#include <string>

#include "release_manifest.h"

namespace ferrowind {

// The previous release a dialog publishes against: the tool directory's app.xml as last read,
// with the bytes it was read from, so that a change on disk (a promote, a copy from the
// server) can be noticed.
struct PreviousRelease {
    CReleaseManifest manifest;
    std::optional<std::string> bytes;  // none when the file could not be read
};

// `toolDir`'s app.xml.
PreviousRelease ReadPreviousRelease(const std::string& toolDir);

// Reads `toolDir`'s app.xml again when its bytes are no longer those `release` was read from
// (it appeared, changed or went away); true when it did.
bool RefreshPreviousRelease(const std::string& toolDir, PreviousRelease& release);

}  // namespace ferrowind
