#pragma once

// ferrowind-cli publish: what the dialog's publish button does, from a build server.

#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"

namespace ferrowind::cli {

struct PublishOptions {
    std::string toolDir;
    std::optional<std::string> source, test, product;
    std::optional<std::string> programName, minVersion, maxVersion;
    std::optional<std::string> downloadAddress, testUrl, productUrl, codepage;
    std::optional<std::string> fullPackage;
    bool noFullPackage = false;
    std::vector<std::string> excludes;
    unsigned jobs = 0;
    bool dryRun = false;
    bool retime = false;
    std::optional<std::string> compression;
};

struct PublishCommand {
    CLI::App* command = nullptr;
    PublishOptions options;
};

// Adds the command and its options to `app`, parsed into `publish` and `common`.
void AddPublishCommand(CLI::App& app, CommonOptions& common, PublishCommand& publish);
// The options given that exclude each other, said as a usage error; empty when none do.
std::string PublishUsageError(const PublishOptions& o);
// Publishes as the options say, paths made native first; the exit status.
int RunPublishCommand(PublishOptions o);

}  // namespace ferrowind::cli
