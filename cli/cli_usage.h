#pragma once

// ferrowind-cli's command line as typed, read by the argument library: help, version and
// usage errors said on the way out.

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}  // namespace CLI

namespace ferrowind::cli {

struct CommandLine {
    std::vector<std::string> arguments;  // in UTF-8, without the program, in the order typed
    bool jsonAsked = false;              // --json is among them, so a usage error is a document too
};

// The arguments whatever the system's code page; Windows' "/?" read as --help.
CommandLine ReadCommandLine(int argc, char** argv);
// Reads `line` into `app`; the exit status when the run ends there (help, version or a
// usage error, printed), nothing when a command is to run.
std::optional<int> ParseCommandLine(CLI::App& app, const CommandLine& line);
// Prints the usage error with the way to the help to read next (the command's own when
// `command` names one), and its document when JSON was asked for; the exit status.
int UsageError(const CommandLine& line, const std::string& message, const std::string& command = {});

}  // namespace ferrowind::cli
