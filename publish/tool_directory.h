#pragma once

#include <string>

namespace ferrowind {

// Everything before the last "/" of `executablePath`; empty when it holds none.
std::string ToolDirectoryOf(const std::string& executablePath);

// The folder of the running executable, without a trailing separator; empty when the
// executable's path cannot be read.
std::string GetToolDirectory();

}  // namespace ferrowind
