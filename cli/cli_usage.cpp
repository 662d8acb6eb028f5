/*
 * Turns the typed words into a parsed command, or into printed text and an exit status when the
 * run ends there. ReadCommandLine comes first and notes --json from the raw words, so the answer
 * holds even when parsing fails. ParseCommandLine then hands the words to CLI11 and sorts what it
 * throws: help and version are printed as success, the rest goes through UsageErrorText for its
 * wording and UsageError for its output.
 */
#include "cli_usage.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <sstream>

#include "cli_json.h"
#include "cli_output.h"
#include "file.h"
#include "nearest_name.h"
#include "sys.h"
#include "text_decoding.h"

namespace ferrowind::cli {

namespace {

// Every spelling of the command's options, as typed: "--name" and "-n".
std::vector<std::string> OptionSpellings(const CLI::App& command)
{
    // The library keeps names without dashes; they are put back so that the spellings compare
    // directly with typed words.
    std::vector<std::string> spellings;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames())
            spellings.push_back("--" + name);
        for (const std::string& name : option->get_snames())
            spellings.push_back("-" + name);
    }
    return spellings;
}

// The library's account of a command line it could not read, with the command or option that
// was likely meant when a word is none of them: `given` in the order typed.
std::string UsageErrorText(CLI::App& app, const std::vector<std::string>& given, const CLI::ParseError& e)
{
    // The filter accepts every command because, called without one, get_subcommands lists only
    // those met in the parse.
    const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
    std::vector<std::string> names;
    for (const CLI::App* command : commands)
        names.push_back(command->get_name());
    // The first word that is no option names the command.
    std::string listed;
    // Three names read "a, b or c": no separator before the first, " or " before the last, a comma
    // otherwise.
    for (std::size_t i = 0; i < names.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    const auto word = std::find_if(given.begin(), given.end(), [](const std::string& a) { return a.empty() || a[0] != '-'; });
    // Only options were typed, so there is no word to look up.
    if (word == given.end())
        return dynamic_cast<const CLI::RequiredError*>(&e) ? "a command is required: " + listed : std::string(e.what());
    const auto command = std::find_if(commands.begin(), commands.end(), [&](CLI::App* c) { return c->check_name(*word); });
    if (command == commands.end()) {
        const std::string shown = PrintableText(*word);
        if (const auto meant = NearestName(*word, names))
            return "unknown command '" + shown + "': did you mean '" + *meant + "'?";
        return "unknown command '" + shown + "': the command is one of " + listed;
    }
    const std::vector<std::string> spellings = OptionSpellings(**command);
    std::vector<std::string> top = OptionSpellings(app);
    // Starts after the command's name and stops at "--", since what follows that is positional.
    for (auto at = word + 1; at != given.end() && *at != "--"; ++at) {
        if (at->size() < 2 || (*at)[0] != '-')
            continue;
        // "--codepag=x" is looked up as "--codepag"; without '=' the whole word is taken.
        const std::string typed = at->substr(0, at->find('='));
        const bool isLong = typed.compare(0, 2, "--") == 0;
        const std::string asked = isLong ? typed : typed.substr(0, 2);  // "-qv" asks for -q first
        const auto known = [&asked](const std::vector<std::string>& list) {
            return std::find(list.begin(), list.end(), asked) != list.end();
        };
        // Options of the program itself count as known too, though suggestions come from the
        // command's own.
        if (known(spellings) || known(top))
            continue;
        // With no near name the search moves on to later words, and the library's message is the
        // last resort.
        if (const auto meant = NearestName(typed, spellings))
            return "unknown option '" + PrintableText(typed) + "' of " + (*command)->get_name() + ": did you mean '" +
                   *meant + "'?";
    }
    return e.what();
}

}  // namespace

CommandLine ReadCommandLine(int argc, char** argv)
{
    CommandLine line;
    line.arguments = platform::Utf8Arguments(argc, argv);
    // Drops the program's name; erasing from an empty list would be undefined.
    if (!line.arguments.empty())
        line.arguments.erase(line.arguments.begin());
    for (auto& argument : line.arguments) {
        // Windows' own way of asking for help.
        if (platform::kPathSeparator == '\\' && argument == "/?")
            argument = "--help";
    }
    line.jsonAsked = std::find(line.arguments.begin(), line.arguments.end(), "--json") != line.arguments.end();
    return line;
}

int UsageError(const CommandLine& line, const std::string& message, const std::string& command)
{
    std::ostringstream err;
    err << "ferrowind-cli: " << message << "\nRun 'ferrowind-cli " << (command.empty() ? "" : command + " ")
        << "--help' for usage.\n";
    PrintError(err);
    // Relies on jsonAsked because the output modes are set only once the command line has been
    // read. The text is on standard error, so standard output holds just the document.
    if (line.jsonAsked)
        PrintJson(UsageErrorJson(message, kExitUsage));
    return kExitUsage;
}

std::optional<int> ParseCommandLine(CLI::App& app, const CommandLine& line)
{
    // CLI11 takes them last first.
    std::vector<std::string> arguments(line.arguments.rbegin(), line.arguments.rend());
    try {
        // Parses the reversed copy, leaving line.arguments in typed order for the error texts
        // below.
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        if (e.get_exit_code() == 0) {  // --help, --version
            const int code = app.exit(e, out, err);
            if (!line.jsonAsked) {
                Print(out);
                PrintError(err);
                return code;
            }
            // A script that asked for JSON reads one document, even of the help.
            if (dynamic_cast<const CLI::CallForVersion*>(&e)) {
                std::string version = out.str();
                // The printed text ends its line; the document carries the version without that
                // ending.
                while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
                    version.pop_back();
                PrintJson(VersionJson(version));
            } else {
                std::string command;
                // Lists only commands met in the parse: "promote --help" gives "promote", a bare
                // "--help" leaves the name empty.
                for (const CLI::App* sub : app.get_subcommands())
                    command = sub->get_name();
                PrintJson(HelpJson(command, out.str() + err.str()));
            }
            return code;
        }
        // The first word that is no option names the command, as the library reads it.
        const std::vector<std::string>& given = line.arguments;
        std::string command;
        const auto word = std::find_if(given.begin(), given.end(), [](const std::string& a) { return a.empty() || a[0] != '-'; });
        // Goes through every declared command, as a failed parse may not have recorded the typed
        // one. An unknown word leaves the name empty, which points the user to the general help.
        for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
            if (word != given.end() && sub->check_name(*word))
                command = sub->get_name();
        }
        return UsageError(line, UsageErrorText(app, given, e), command);
    }
    return std::nullopt;
}

}  // namespace ferrowind::cli
