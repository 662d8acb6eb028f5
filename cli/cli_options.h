#pragma once

// What ferrowind-cli's commands share in their options: the tool directory they start from,
// the output flags, the code-page check, and paths as this system writes them.

#include <optional>
#include <string>

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace ferrowind::cli {

struct CommonOptions {
    std::string toolDir;  // the tool directory a command defaults to: the current one
    bool json = false;
    bool quiet = false;
};

// The tool directory the commands default to, and no output flag set.
CommonOptions DefaultCommonOptions();
// Adds --json and -q,--quiet to `command`, parsed into `common`.
void AddOutputFlags(CLI::App& command, CommonOptions& common);
// Accepts the code pages every command takes, refusing the rest before anything is read.
CLI::Validator CodePageCheck();
// Adds --codepage NAME to a command that reads archives: the code page their entry names
// were written in, checked by CodePageCheck.
void AddWrittenCodePageOption(CLI::App& command, std::string& codepage);

// A path as this system writes it, whichever separators it was typed with.
std::string Native(const std::string& path);
void MakeNative(std::optional<std::string>& path);

}  // namespace ferrowind::cli
