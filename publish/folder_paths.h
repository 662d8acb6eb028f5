#pragma once

#include <string>

namespace ferrowind {

// The folder without the separators it was typed with at its end; a root keeps its own.
std::string WithoutClosingSeparators(std::string path);

// The path of `name` in the folder `dir`.
std::string InFolder(const std::string& dir, const std::string& name);

}  // namespace ferrowind
