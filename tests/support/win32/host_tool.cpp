/*
 * Runs no host tool: a request yields nullopt, and quoting escapes nothing.
 */
#include "host_tool.h"

namespace ferrowind::test {

std::optional<ToolResult> RunHostTool(const std::string&) { return std::nullopt; }

std::string ShellQuoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace ferrowind::test
