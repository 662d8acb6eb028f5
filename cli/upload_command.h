#pragma once

// ferrowind-cli upload: a publishing folder copied to the release server's folder in a safe
// order, then checked there.

#include <string>

#include "cli_options.h"

namespace ferrowind::cli {

struct UploadOptions {
    std::string folder, dest;
    std::string codepage = FERROWIND_ENTRY_CODEPAGE;
    bool dryRun = false;
    bool newAddress = false;
};

struct UploadCommand {
    CLI::App* command = nullptr;
    UploadOptions options;
};

// Adds the command and its options to `app`, parsed into `upload` and `common`.
void AddUploadCommand(CLI::App& app, CommonOptions& common, UploadCommand& upload);
// Uploads as the options say, paths made native first; the exit status.
int RunUploadCommand(UploadOptions o);

}  // namespace ferrowind::cli
