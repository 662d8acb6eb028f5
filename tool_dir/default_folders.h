#pragma once

#include <functional>
#include <string>
#include <vector>

#include "publish_report.h"

namespace ferrowind {

// Of `fields` (folder fields as a front end holds them), those that still name one of the tool
// directory's own publishing folders, `toolDir` + separator + "test", "product" or "zip", and
// do not exist while the tool directory does: a fresh tool directory holds none of them.
std::vector<std::string> MissingDefaultFolders(const std::string& toolDir, const std::vector<std::string>& fields);

// Runs `publish` with `folders` made first. They are removed again, when still empty, if the
// publish was refused, since a refusal leaves everything as it was; `made` holds the ones the
// publish went on with. A folder that cannot be made is left to the publish to refuse.
PublishReport PublishMakingFolders(const std::vector<std::string>& folders, const std::function<PublishReport()>& publish,
                                   std::vector<std::string>& made);

}  // namespace ferrowind
