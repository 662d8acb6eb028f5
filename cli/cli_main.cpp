// ferrowind-cli: the publish of the dialog, and a check of its output, for build servers.
#include <CLI/CLI.hpp>

#include <string>

#include "cli_interrupt.h"
#include "cli_options.h"
#include "cli_output.h"
#include "cli_usage.h"
#include "promote_command.h"
#include "publish_command.h"
#include "sys.h"
#include "upload_command.h"
#include "verify_command.h"

int main(int argc, char** argv)
{
    using namespace ferrowind;
    using namespace ferrowind::cli;
    // The zone is read a few times per packed file: once for the whole run where it can be.
    platform::PinTimeZone();
    CLI::App app{"Publishes a release for the application's updater: clears the test and product\n"
                 "directories, writes app.xml into each and packs every new or changed source file;\n"
                 "checks, uploads and promotes it.",
                 "ferrowind-cli"};
    app.set_version_flag("-V,-v,--version", std::string("ferrowind-cli ") + FERROWIND_VERSION);
    app.require_subcommand(1);
    // A positional is required by its place in the usage line; the library's mark says it twice.
    app.get_formatter()->label("REQUIRED", "");
    // The manual page is made from this help: what a script may rely on is said here.
    app.footer("Exit status:\n"
               "  0                           everything was done; verify found nothing wrong\n"
               "  1                           a file, manifest or copy failed, or verify found a problem\n"
               "  2                           a usage error or a refused configuration: nothing was changed\n"
               "  130                         interrupted (Ctrl-C): publish and upload removed their temporary files\n"
               "                              and placed no app.xml; the last line says what state they left\n"
               "  143                         terminated (a job's cancel), as when interrupted\n"
               "  0xC000013A                  on Windows, interrupted by Ctrl-C, Ctrl-Break or the console's closing");

    CommonOptions common = DefaultCommonOptions();
    PublishCommand publish;
    AddPublishCommand(app, common, publish);
    VerifyCommand verify;
    AddVerifyCommand(app, common, verify);
    PromoteCommand promote;
    AddPromoteCommand(app, common, promote);
    UploadCommand upload;
    AddUploadCommand(app, common, upload);

    const CommandLine line = ReadCommandLine(argc, argv);
    if (const auto status = ParseCommandLine(app, line))
        return *status;
    if (const std::string error = PublishUsageError(publish.options); !error.empty())
        return UsageError(line, error, "publish");
    SetOutputModes(common.json, common.quiet);
    // A publish or an upload stops as the dialogs' stop does, removing its temporaries; the
    // rest write nothing that an end at once could leave half done (promote replaces app.xml
    // by a rename), so they end at once, with the same status.
    HandleInterrupts((publish.command->parsed() && !publish.options.dryRun) ||
                     (upload.command->parsed() && !upload.options.dryRun));
    if (publish.command->parsed())
        return RunPublishCommand(publish.options);
    if (promote.command->parsed())
        return RunPromoteCommand(promote);
    if (upload.command->parsed())
        return RunUploadCommand(upload.options);
    return RunVerifyCommand(verify);
}
