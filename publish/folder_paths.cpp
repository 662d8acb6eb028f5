#include "folder_paths.h"

#include "file.h"

namespace ferrowind {

// A folder typed with a closing separator (test\) would otherwise give test\\a.zip, which a
// long-form Windows path rejects. A root keeps its separator: "C:" alone is another folder.
std::string WithoutClosingSeparators(std::string path)
{
    const auto isDriveRoot = [&path] { return path.size() == 3 && path[1] == ':'; };
    while (path.size() > 1 && platform::IsPathSeparator(path.back()) && !isDriveRoot())
        path.pop_back();
    return path;
}

std::string InFolder(const std::string& dir, const std::string& name)
{
    return dir + platform::kPathSeparator + name;
}

}  // namespace ferrowind
