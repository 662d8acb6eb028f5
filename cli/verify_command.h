#pragma once

// ferrowind-cli verify: the checks of a publishing folder, a release server's folder or a
// full package.

#include <cstddef>
#include <string>
#include <vector>

#include "cli_options.h"

namespace ferrowind::cli {

struct VerifyCommand {
    CLI::App* command = nullptr;
    std::string dir;
    bool complete = false;
    std::string codepage = FERROWIND_ENTRY_CODEPAGE;
    std::string source;
    std::string toolDir;
    std::vector<std::string> excludes;
};

// Adds the command and its options to `app`, parsed into `verify` and `common`.
void AddVerifyCommand(CLI::App& app, CommonOptions& common, VerifyCommand& verify);
// Checks what the options name, paths made native first; the exit status.
int RunVerifyCommand(const VerifyCommand& verify);

// "2 problems, 1 note in DIR", "DIR: ok, 1 note"; without notes as before there were any.
std::string VerifySummary(const std::string& dir, std::size_t problems, std::size_t notes);

}  // namespace ferrowind::cli
