#pragma once

// What ferrowind-cli prints and how: its exit statuses, the output modes (--json, --quiet),
// and the wording shared by its commands.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace ferrowind::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Sets the modes once the command line is read: with `json`, standard output holds the one
// document and nothing else; with `quiet`, only each command's summary line, what went wrong
// still going to standard error.
void SetOutputModes(bool json, bool quiet);
bool JsonOutput();
bool QuietOutput();

// Lines for standard output, written at once; nothing with --json.
void Print(const std::ostringstream& text);
// A line of detail (each file, note or next step) for standard output, left out with --quiet.
void PrintDetail(const std::ostringstream& text);
// The --json document, on standard output.
void PrintJson(const std::string& document);
void PrintError(const std::ostringstream& text);

// A path or name as a terminal may show it: control characters and bytes that are not UTF-8
// escaped, as the refusals show them, so that no name can move the cursor or forge a line.
std::string Shown(const std::string& text);
// "1 archive", "2 archives".
std::string Counted(std::size_t n, const char* one, const char* many);
// Binary units, as the dialog counts: "1.5 MiB", "512 bytes".
std::string SizeText(std::uint64_t bytes);

}  // namespace ferrowind::cli
