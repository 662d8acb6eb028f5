#pragma once

#include <string>
#include <vector>

#include "publish.h"

namespace ferrowind {

// Deletes every entry under `directory` at any depth, links as links (never followed),
// and the directory itself when `removeDirectory` is set. An empty path touches nothing.
// No failure stops the walk; returns one failure per entry that could not be deleted.
std::vector<Failure> ClearDirectory(const std::string& directory, bool removeDirectory);

}  // namespace ferrowind
