/*
 * Declares the promote command and reports what it did. AddPromoteCommand binds the options to a
 * PromoteCommand, which has to stay in place until the parse is over; RunPromoteCommand then puts
 * the paths in native form and passes them to RunPromote. That calls Promote once and turns its
 * result into lines, an exit status and, with --json, a document.
 */
#include "promote_command.h"

#include <CLI/CLI.hpp>

#include <sstream>
#include <utility>
#include <vector>

#include "cli_json.h"
#include "cli_output.h"
#include "cli_texts.h"
#include "file.h"
#include "promote.h"
#include "verify_archive.h"

namespace ferrowind::cli {

namespace {

int RunPromote(const std::string& toolDir, const std::optional<std::string>& product, const std::string& codePage)
{
    // The default follows the tool directory: "tools" gives "tools/product" where the separator is
    // '/'.
    const std::string productDir = product.value_or(toolDir + platform::kPathSeparator + "product");
    const std::string productManifest = productDir + platform::kPathSeparator + "app.xml";
    const std::string toolManifest = toolDir + platform::kPathSeparator + "app.xml";
    const PromoteResult result = Promote(toolDir, productDir, codePage);
    std::ostringstream out, err;
    // Notes are detail and dropped with --quiet, while the outcome line in the same stream stays.
    for (const auto& n : result.notes)
        if (!QuietOutput())
            out << "note: " << VerifyFindingText(n) << '\n';
    switch (result.outcome) {
    case PromoteOutcome::Promoted:
        out << "promoted " << Shown(productManifest) << " to " << Shown(toolManifest);
        if (!result.strKept.empty())
            out << " (the one it replaced kept as " << Shown(result.strKept) << ")";
        out << '\n';
        break;
    case PromoteOutcome::AlreadyPromoted:
        out << Shown(toolManifest) << " is already " << Shown(productManifest) << "; nothing was changed\n";
        break;
    case PromoteOutcome::Refused:
        // The refusal, the failure and the problems are tested separately, so each one present
        // gets its own line before the closing one.
        if (result.refusal)
            err << "ferrowind-cli: refused: " << PromoteFieldText(result.refusal->field) << ' '
                << RefusalText(*result.refusal) << '\n';
        if (result.failure)
            err << "ferrowind-cli: refused: " << PromoteFailureText(*result.failure) << '\n';
        for (const auto& p : result.problems)
            err << "ferrowind-cli: refused: " << VerifyFindingText(p) << '\n';
        err << Shown(productDir) << " is not a complete release; nothing was changed\n";
        break;
    case PromoteOutcome::Failed:
        if (result.failure)
            err << "ferrowind-cli: FAILED " << PromoteFailureText(*result.failure) << '\n';
        break;
    }
    // Print writes nothing with --json, but errors reach standard error in either mode.
    Print(out);
    PrintError(err);
    // A refusal shares status 2 with usage errors, a failure gives 1, and having nothing to change
    // is a success.
    const int status = result.outcome == PromoteOutcome::Refused  ? kExitUsage
                       : result.outcome == PromoteOutcome::Failed ? kExitFailed
                                                                  : kExitOk;
    if (!JsonOutput())
        return status;
    std::vector<VerifiedFile> files;
    // Measured after Promote has returned, so the document describes the files as they now are;
    // other outcomes list none.
    if (result.outcome == PromoteOutcome::Promoted || result.outcome == PromoteOutcome::AlreadyPromoted) {
        for (const std::string& path : {toolManifest, result.strKept}) {
            // An empty strKept means no replaced file was kept. A file that cannot be measured is
            // left out without changing the status.
            if (auto measured = path.empty() ? std::nullopt : MeasuredFile(path))
                files.push_back(std::move(*measured));
        }
    }
    PrintJson(PromoteJson(result, toolManifest, productManifest, status, files));
    return status;
}

}  // namespace

void AddPromoteCommand(CLI::App& app, CommonOptions& common, PromoteCommand& promote)
{
    // Set before the parse, so it remains the default unless --tool-dir overwrites it.
    promote.toolDir = common.toolDir;
    CLI::App* command = app.add_subcommand(
        "promote", "make the product directory's app.xml the tool directory's, for the next release");
    command->add_option("--tool-dir", promote.toolDir, "tool directory whose app.xml is replaced (default: .)")
        ->type_name("DIR");
    command->add_option("--product", promote.product, "product directory, checked complete first (default: TOOLDIR/product)")
        ->type_name("DIR");
    AddWrittenCodePageOption(*command, promote.codepage);
    AddOutputFlags(*command, common);
    // The app owns the command, so this pointer is valid only as long as the app is.
    promote.command = command;
}

int RunPromoteCommand(PromoteCommand promote)
{
    // An absent --product stays absent here, and RunPromote builds the default from the native
    // tool directory.
    MakeNative(promote.product);
    return RunPromote(Native(promote.toolDir), promote.product, promote.codepage);
}

}  // namespace ferrowind::cli
