#include "tool_directory.h"

#include <filesystem>
#include <system_error>

namespace ferrowind {

std::string ToolDirectoryOf(const std::string& executablePath)
{
    const auto slash = executablePath.rfind('/');
    if (slash == std::string::npos)
        return {};
    return executablePath.substr(0, slash);
}

std::string GetToolDirectory()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return ToolDirectoryOf(exe.string());
}

}  // namespace ferrowind
