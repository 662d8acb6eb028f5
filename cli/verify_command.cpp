/*
 * Checks a publishing folder or a full package and reports the findings as text, as a JSON
 * document and as an exit status. AddVerifyCommand binds the options to a VerifyCommand, and
 * RunVerifyCommand turns them into VerifyOptions with native paths. RunVerify then decides from
 * the path's type which check applies, reads the exclusions only when a source is to be compared,
 * and sorts the findings: problems to standard error, notes to the normal output. VerifySummary
 * words the closing line, which the upload uses too.
 */
#include "verify_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>

#include "cli_json.h"
#include "cli_output.h"
#include "cli_texts.h"
#include "exclude_patterns.h"
#include "file.h"
#include "publish.h"
#include "verify_archive.h"

namespace ferrowind::cli {

namespace {

// Where verify --source finds its exclusions: the tool directory's exclude.txt, as publish
// does, and the patterns given. Nothing, with the refusal printed, when exclude.txt is unusable.
std::optional<std::vector<std::string>> VerifyExclusions(const std::string& toolDir,
                                                         const std::vector<std::string>& given)
{
    const std::string path = toolDir + platform::kPathSeparator + "exclude.txt";
    ExcludeFile file = ReadExcludeFile(path);
    std::optional<Refusal> refusal;
    // An unreadable file is told before a bad line, as there is no line to speak of then; nBadLine
    // is 0 when the text is usable. Either way the refusal's names are the path followed by the
    // detail.
    if (!file.ok)
        refusal = Refusal{RefusalKind::UnreadableExcludeFile, PublishField::ToolDir, {path, file.strError}};
    else if (file.nBadLine != 0)
        refusal = Refusal{RefusalKind::ExcludeFileNotText, PublishField::ToolDir, {path, std::to_string(file.nBadLine)}};
    if (refusal) {
        std::ostringstream err;
        err << "ferrowind-cli: refused: --tool-dir " << RefusalText(*refusal) << '\n';
        PrintError(err);
        return std::nullopt;
    }
    // The patterns given on the command line add to those of exclude.txt and replace none of them.
    file.patterns.insert(file.patterns.end(), given.begin(), given.end());
    return file.patterns;
}

int RunVerify(const std::string& dir, VerifyOptions options, const std::string& toolDir,
              const std::vector<std::string>& excludes)
{
    // A file is a full package; a folder a publishing folder.
    const auto st = platform::Stat(dir);
    // Anything but a folder is checked as a package, which says what a link or a fifo is.
    const bool package = st && st->type != platform::FileType::Directory;
    // A path that Stat finds nothing for leaves `package` false, so it passes here and goes to the
    // folder check, whose report can say it is missing.
    if (package && !options.strSourceDir.empty()) {
        std::ostringstream err;
        err << "ferrowind-cli: --source compares a publishing folder with its source, not a full package\n";
        PrintError(err);
        if (JsonOutput())
            PrintJson(UsageErrorJson("--source compares a publishing folder with its source, not a full package",
                                     kExitUsage));
        return kExitUsage;
    }
    // Without a source there is nothing to leave files out of, so exclude.txt is not even read,
    // and --tool-dir and --exclude have no effect.
    if (!options.strSourceDir.empty()) {
        auto patterns = VerifyExclusions(toolDir, excludes);
        if (!patterns) {
            if (JsonOutput())
                PrintJson(UsageErrorJson("exclude.txt of the tool directory cannot be used", kExitUsage));
            return kExitUsage;
        }
        options.excludePatterns = std::move(*patterns);
    }
    options.measure = JsonOutput();  // the document records what the folder holds
    VerifyReport report;
    if (package) {
        // The package check yields problems only, so the report's notes stay empty and `missing`
        // keeps its default.
        report.problems = VerifyFullPackage(dir, options.codePage);
        // The package is measured only for the JSON document; when that gives no result, the
        // document's file list is empty.
        if (auto measured = JsonOutput() ? MeasuredFile(dir) : std::nullopt)
            report.files.push_back(std::move(*measured));
    } else
        report = VerifyPublishingDirectory(dir, options);
    std::ostringstream err, out;
    for (const auto& p : report.problems)
        err << VerifyFindingText(p) << '\n';
    for (const auto& n : report.notes)
        if (!QuietOutput())
            out << "note: " << VerifyFindingText(n) << '\n';
    // The count belongs with the problems it counts; a clean folder's line is the result.
    if (!report.missing) {
        const std::string summary = VerifySummary(VerifiedPath(dir), report.problems.size(), report.notes.size());
        (report.problems.empty() ? out : err) << summary << '\n';
    }
    PrintError(err);
    Print(out);
    // A folder named on the command line that is not there is a usage error, the source too.
    const bool sourceMissing = std::any_of(report.problems.begin(), report.problems.end(), [](const VerifyFinding& f) {
        return f.kind == VerifyFindingKind::SourceFolderMissing;
    });
    // A missing folder outranks the findings: with the source folder missing and two damaged
    // archives the status is still kExitUsage, not kExitFailed.
    const int status = report.missing || sourceMissing ? kExitUsage : report.Ok() ? kExitOk : kExitFailed;
    if (JsonOutput())
        PrintJson(VerifyJson(VerifiedPath(dir), package, report, status));
    return status;
}

}  // namespace

std::string VerifySummary(const std::string& dir, std::size_t problems, std::size_t notes)
{
    // The notes' part is built once and fits both forms: 3 problems and no notes give "3 problems
    // in DIR", while 0 problems and 2 notes give "DIR: ok, 2 notes".
    const std::string noted = notes == 0 ? std::string() : ", " + Counted(notes, "note", "notes");
    if (problems == 0)
        return Shown(dir) + ": ok" + noted;
    return Counted(problems, "problem", "problems") + noted + " in " + Shown(dir);
}

void AddVerifyCommand(CLI::App& app, CommonOptions& common, VerifyCommand& verify)
{
    // Set before parsing, so the common tool directory stands unless --tool-dir overwrites it.
    verify.toolDir = common.toolDir;
    CLI::App* command = app.add_subcommand("verify", "check the archives and app.xml of a publishing directory, "
                                                     "or a full package");
    command->add_option("DIR", verify.dir, "publishing directory, or a full package FILE.zip")
        ->type_name("")
        ->required();
    command->add_flag("--complete", verify.complete,
                      "every archive app.xml names must be in DIR too (the release server's folder)");
    AddWrittenCodePageOption(*command, verify.codepage);
    command->add_option("--source", verify.source,
                        "source directory DIR was published from: each archive must hold its file from there, "
                        "and every file there must be in an archive app.xml names")
        ->type_name("DIR");
    command->add_option("--tool-dir", verify.toolDir, "tool directory whose exclude.txt --source follows (default: .)")
        ->type_name("DIR");
    // Each --exclude takes exactly one value. Otherwise, in `--exclude *.tmp DIR`, the option
    // would swallow DIR as a second pattern.
    command->add_option("--exclude", verify.excludes,
                        "with --source: a file whose name matches PATTERN is left out (repeatable)")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    AddOutputFlags(*command, common);
    verify.command = command;
}

int RunVerifyCommand(const VerifyCommand& verify)
{
    // An empty source means that --source was not given, which RunVerify tests for, so it is
    // passed on as it is and not through Native. The values are matched to the fields of
    // VerifyOptions by position; the exclusions stay empty until RunVerify fills them.
    VerifyOptions options{verify.codepage, verify.complete, verify.source.empty() ? verify.source : Native(verify.source), {}};
    return RunVerify(Native(verify.dir), std::move(options), Native(verify.toolDir), verify.excludes);
}

}  // namespace ferrowind::cli
