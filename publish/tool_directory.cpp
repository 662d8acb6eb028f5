/*
 * Finds the running executable's folder by cutting its path at the last separator.
 */
#include "tool_directory.h"

#include "file.h"

namespace ferrowind {

std::string ToolDirectoryOf(const std::string& executablePath)
{
    // `i` is one past the character tested, so the unsigned count stops at 0 without wrapping.
    for (std::size_t i = executablePath.size(); i > 0; --i) {
        if (platform::IsPathSeparator(executablePath[i - 1]))
            return executablePath.substr(0, i - 1);
    }
    return {};
}

std::string GetToolDirectory()
{
    const auto exe = platform::ExecutablePath();
    return exe ? ToolDirectoryOf(*exe) : std::string();
}

}  // namespace ferrowind
