#pragma once

#include <string>
#include <vector>

#include "publish_report.h"

namespace ferrowind {

// Deletes every entry under `directory` at any depth, links as links (never followed),
// and the directory itself when `removeDirectory` is set. An empty path touches nothing.
// Emptying a publishing folder (the folder kept) removes app.xml and its temporaries before
// anything else, and keeps the lock file of the run.
// No failure stops the walk; returns one failure per entry that could not be deleted.
std::vector<Failure> ClearDirectory(const std::string& directory, bool removeDirectory);

}  // namespace ferrowind
