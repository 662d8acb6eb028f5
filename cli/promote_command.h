#pragma once

// ferrowind-cli promote: the product folder's app.xml made the tool directory's, the
// previous release of the next publish.

#include <optional>
#include <string>

#include "cli_options.h"

namespace ferrowind::cli {

struct PromoteCommand {
    CLI::App* command = nullptr;
    std::string toolDir;
    std::optional<std::string> product;
    std::string codepage = FERROWIND_ENTRY_CODEPAGE;
};

// Adds the command and its options to `app`, parsed into `promote` and `common`.
void AddPromoteCommand(CLI::App& app, CommonOptions& common, PromoteCommand& promote);
// Promotes as the options say, paths made native first; the exit status.
int RunPromoteCommand(PromoteCommand promote);

}  // namespace ferrowind::cli
