/*
 * Runs shell commands for tests, collecting what they print, and quotes text so that the shell
 * takes it as one word.
 */
#include "host_tool.h"

#include <stdio.h>
#include <sys/wait.h>

namespace ferrowind::test {

std::optional<ToolResult> RunHostTool(const std::string& command) {
    ToolResult result;
    FILE* pipe = ::popen(("LC_ALL=C " + command + " 2>&1").c_str(), "r");
    // A shell that cannot be started still yields a result, with status -1 and no output, not an
    // empty optional.
    if (!pipe) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = ::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: a'b becomes 'a'\''b'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace ferrowind::test
