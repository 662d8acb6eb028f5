/*
 * Declares the options that commands share, and the path helpers run on what was parsed. CLI11
 * keeps references to the variables passed in, so they have to outlive the parse.
 */
#include "cli_options.h"

#include <CLI/CLI.hpp>

#include "cli_texts.h"
#include "code_pages.h"
#include "file.h"
#include "sys.h"

namespace ferrowind::cli {

CommonOptions DefaultCommonOptions()
{
    CommonOptions common;
    // When the current directory cannot be read, "." still names it.
    common.toolDir = platform::CurrentDirectory().value_or(".");
    return common;
}

void AddOutputFlags(CLI::App& command, CommonOptions& common)
{
    command.add_flag("--json", common.json, "print one JSON document on standard output instead of the lines");
    command.add_flag("-q,--quiet", common.quiet,
                     "print only the summary line; what went wrong still goes to standard error");
}

CLI::Validator CodePageCheck()
{
    return CLI::Validator(
        [](std::string& name) {
            // CLI11 takes an empty string as acceptance and any other text as the error to report.
            return platform::FindEntryCodePage(name) ? std::string() : CodePageNotAcceptedText(name);
        },
        "", "");
}

void AddWrittenCodePageOption(CLI::App& command, std::string& codepage)
{
    command.add_option("--codepage", codepage,
                       "code page the archive entry names were written in (default: " FERROWIND_ENTRY_CODEPAGE ")")
        ->type_name("NAME")
        ->check(CodePageCheck());
}

std::string Native(const std::string& path)
{
    return platform::NativeSeparators(path);
}

void MakeNative(std::optional<std::string>& path)
{
    // An unset path stays unset, so a command can still derive its own default.
    if (path)
        *path = Native(*path);
}

}  // namespace ferrowind::cli
