#include "clear_directory.h"

#include "file.h"

namespace ferrowind {

std::vector<std::string> ClearDirectory(const std::string& directory, bool removeDirectory)
{
    return platform::ClearTree(directory, removeDirectory);
}

}  // namespace ferrowind
