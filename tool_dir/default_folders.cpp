#include "default_folders.h"

#include <algorithm>

#include "file.h"

namespace ferrowind {

namespace {

bool IsFolder(const std::string& path)
{
    const auto st = platform::Stat(path);
    return st && st->type == platform::FileType::Directory;
}

}  // namespace

std::vector<std::string> MissingDefaultFolders(const std::string& toolDir, const std::vector<std::string>& fields)
{
    std::vector<std::string> missing;
    if (toolDir.empty() || !IsFolder(toolDir))
        return missing;  // the publish refuses a tool directory that is not there, and says only that
    for (const char* leaf : {"test", "product", "zip"}) {
        const std::string folder = toolDir + platform::kPathSeparator + leaf;
        const bool named = std::find(fields.begin(), fields.end(), folder) != fields.end();
        // Nothing at all of that name: a file or a dangling link there is the user's and stays refused.
        if (named && !platform::Stat(folder))
            missing.push_back(folder);
    }
    return missing;
}

PublishReport PublishMakingFolders(const std::vector<std::string>& folders, const std::function<PublishReport()>& publish,
                                   std::vector<std::string>& made)
{
    made.clear();
    for (const std::string& folder : folders) {
        if (platform::MakeDirectory(folder))
            made.push_back(folder);
    }
    PublishReport report = publish();
    if (!report.refusals.empty()) {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            platform::RemoveEmptyDirectory(*it);  // best effort: an empty folder is all that could stay
        made.clear();
    }
    return report;
}

}  // namespace ferrowind
