#pragma once

#include <string>
#include <vector>

namespace ferrowind {

// Deletes every entry under `directory` at any depth, links as links (never followed),
// and the directory itself when `removeDirectory` is set. An empty path touches nothing.
// No failure stops the walk; returns one line per entry that could not be deleted.
std::vector<std::string> ClearDirectory(const std::string& directory, bool removeDirectory);

}  // namespace ferrowind
