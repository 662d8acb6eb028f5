/*
 * Finds the directory a tool works in and tests whether a folder can serve as one.
 * ChooseToolDirectory tries the candidates its caller gathered and, by default, judges them with
 * HoldsToolFiles and IsExistingFolder. Nothing is cached, so each call sees the file system as it
 * is then.
 */
#include "tool_directory.h"

#include "file.h"

namespace ferrowind {

std::string ToolDirectoryOf(const std::string& executablePath)
{
    // `i` stays one past the character examined, so the unsigned counter ends at 0 without
    // wrapping: "/opt/fw/cli" gives "/opt/fw", "/cli" gives "".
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

std::string ToolDirectoryFromArgument(const std::string& argument)
{
    std::string dir = platform::AbsolutePath(argument).value_or(argument);
    // The empty check guards back(): "/" is stripped to nothing.
    while (!dir.empty() && platform::IsPathSeparator(dir.back()))
        dir.pop_back();
    return dir;
}

bool HoldsToolFiles(const std::string& dir)
{
    for (const char* name : {"app.xml", "ferrowind.ini"}) {
        const auto st = platform::Stat(dir + platform::kPathSeparator + name);
        if (st && st->type == platform::FileType::File)
            return true;
    }
    return false;
}

bool IsExistingFolder(const std::string& dir)
{
    const auto st = platform::Stat(dir);
    return st && st->type == platform::FileType::Directory;
}

ToolDirChoice ChooseToolDirectory(const std::optional<std::string>& argument, const std::string& executableDir,
                                  const std::string& currentDir, const std::optional<std::string>& remembered,
                                  const std::function<bool(const std::string&)>& holdsTool,
                                  const std::function<bool(const std::string&)>& isFolder)
{
    // Taken unchecked, even when it holds no tool files.
    if (argument)
        return {ToolDirSource::Argument, *argument};
    if (holdsTool(executableDir))
        return {ToolDirSource::Executable, executableDir};
    if (holdsTool(currentDir))
        return {ToolDirSource::Current, currentDir};
    // Being a folder is enough here; tool files are not required.
    if (remembered && !remembered->empty() && isFolder(*remembered))
        return {ToolDirSource::Remembered, *remembered};
    return {};
}

}  // namespace ferrowind
