/*
 * Runs an upload and turns its report into text, a JSON document and an exit status.
 * AddUploadCommand binds the options to an UploadCommand; after parsing, RunUploadCommand makes
 * both paths native and calls RunUpload. There a callback prints each file's line while Upload
 * works, and the rest follows once it returns: removed temporaries, then either the refusals or
 * the summary with the check of the destination, and last an interrupt. Results gather in `out`
 * and trouble in `err`, while `status` is settled along the way.
 */
#include "upload_command.h"

#include <CLI/CLI.hpp>

#include <sstream>

#include "cli_interrupt.h"
#include "cli_json.h"
#include "cli_output.h"
#include "cli_texts.h"
#include "sys.h"
#include "temporary_names.h"
#include "upload.h"
#include "verify_archive.h"
#include "verify_command.h"

namespace ferrowind::cli {

namespace {

int RunUpload(const UploadOptions& o)
{
    // Each call has its own streams and prints at once, so a long copy shows its progress file by
    // file. Only one of the two streams receives the line.
    const UploadFileCallback fileDone = [&o](const UploadFile& f) {
        std::ostringstream out, err;
        (f.failure ? err : out) << UploadFileText(f, o.dryRun) << '\n';
        PrintDetail(out);
        PrintError(err);
    };
    const UploadReport report = Upload(o.folder, o.dest, {o.dryRun, o.codepage, o.newAddress, StopRequest()}, fileDone);
    std::ostringstream out, err;
    int status = kExitOk;
    {
        std::ostringstream removed;
        for (const auto& name : report.removedTemporaries)
            removed << UploadRemovedTemporaryText(name, report.bDryRun) << '\n';
        PrintDetail(removed);
    }
    if (!report.refusals.empty()) {
        for (const auto& r : report.refusals) {
            err << "ferrowind-cli: refused: " << UploadRefusalText(r) << '\n';
            for (const auto& p : r.problems)
                err << "  " << VerifyFindingText(p) << '\n';
        }
        err << "nothing was changed\n";
        status = kExitUsage;
    } else {
        if (report.markFailure) {
            // The server mark's failure is reported apart from the files, so it is dressed as a
            // failed file to get the same wording from UploadFileText.
            UploadFile mark;
            mark.strName = std::string(kServerMarkName);
            mark.action = UploadAction::Failed;
            mark.failure = report.markFailure;
            err << UploadFileText(mark, false) << '\n';
        }
        out << UploadSummaryText(report) << '\n';
        // A failed mark weighs as much as a failed file: both give kExitFailed and leave out the
        // check of the destination below.
        if (report.markFailure || report.Count(UploadAction::Failed) != 0) {
            err << "app.xml was not copied: " << Shown(o.dest) << " keeps the release it had\n";
            status = kExitFailed;
        } else if (!report.bDryRun && !Interrupted()) {
            // The server's folder as verify --complete sees it.
            for (const auto& p : report.dest.problems)
                err << VerifyFindingText(p) << '\n';
            for (const auto& n : report.dest.notes)
                if (!QuietOutput())
                    out << "note: " << VerifyFindingText(n) << '\n';
            const std::string summary =
                VerifySummary(VerifiedPath(o.dest), report.dest.problems.size(), report.dest.notes.size());
            (report.dest.Ok() ? out : err) << summary << '\n';
            if (!report.dest.Ok())
                status = kExitFailed;
        }
    }
    // Comes after every other choice of status, so an interrupt's exit status replaces a refusal's
    // or a failure's.
    if (Interrupted()) {
        err << "ferrowind-cli: " << UploadInterruptedText(report, Terminated(), o.dest) << '\n';
        status = platform::InterruptExitStatus();
    }
    PrintError(err);
    Print(out);
    if (JsonOutput())
        PrintJson(UploadJson(report, o.folder, o.dest, status));
    return status;
}

}  // namespace

void AddUploadCommand(CLI::App& app, CommonOptions& common, UploadCommand& upload)
{
    // The parser keeps references to these fields and writes them while parsing, so `upload` must
    // stay in place until then.
    UploadOptions& u = upload.options;
    CLI::App* command = app.add_subcommand(
        "upload", "copy a publishing directory to the release server's folder by adding: archives checked, "
                  "app.xml last, nothing of a release deleted; then verify it");
    command->add_option("FOLDER", u.folder, "complete publishing directory (test or product)")
        ->type_name("")
        ->required();
    command->add_option("DEST", u.dest, "the server's folder of that channel: a local path, a mounted share, "
                                       "or \\\\server\\share\\... on Windows")
        ->type_name("")
        ->required();
    command->add_flag("--dry-run", u.dryRun, "print what would be copied and skipped; touch nothing");
    command->add_flag("--new-address", u.newAddress,
                     "replace a DEST whose app.xml sends clients to other base addresses (<url>) than FOLDER's: "
                     "a deliberate change of server address, never the other channel's folder");
    AddWrittenCodePageOption(*command, u.codepage);
    AddOutputFlags(*command, common);
    upload.command = command;
}

int RunUploadCommand(UploadOptions o)
{
    o.folder = Native(o.folder);
    o.dest = Native(o.dest);
    return RunUpload(o);
}

}  // namespace ferrowind::cli
