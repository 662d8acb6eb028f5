#pragma once

#include <optional>
#include <string>

namespace ferrowind::test {

struct ToolResult {
    int status = -1;     // the exit status; -1 when the tool did not exit normally
    std::string output;  // standard output and errors together
};

// Runs `command` in the host's shell with LC_ALL=C, for checking written files with
// independent readers (python3, unzip, xmllint). Nothing where a test cannot run host
// programs and learn their result: under wine they start, but nobody waits for them.
std::optional<ToolResult> RunHostTool(const std::string& command);

// `text` quoted for the host's shell.
std::string ShellQuoted(const std::string& text);

}  // namespace ferrowind::test
