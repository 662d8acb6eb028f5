#include "publish_command.h"

#include <CLI/CLI.hpp>

#include <sstream>
#include <utility>

#include "cli_interrupt.h"
#include "cli_json.h"
#include "cli_output.h"
#include "cli_texts.h"
#include "default_folders.h"
#include "file.h"
#include "progress_bar.h"
#include "publish.h"
#include "publish_dry_run.h"
#include "publish_output.h"
#include "release_manifest.h"
#include "publish_settings.h"
#include "sys.h"

namespace ferrowind::cli {

namespace {

bool IsFolder(const std::string& path)
{
    const auto st = platform::Stat(path);
    return st && st->type == platform::FileType::Directory;
}

// The same inputs the dialog would read from its fields, with each given option
// replacing the field it stands for.
PublishInputs InputsFrom(const PublishOptions& o, const CReleaseManifest& previous)
{
    PublishInputs in;
    in.strToolDir = o.toolDir;
    in.strSourceDir = o.source.value_or(o.toolDir + platform::kPathSeparator + "source");
    in.strTestDir = o.test.value_or(o.toolDir + platform::kPathSeparator + "test");
    in.strProductDir = o.product.value_or(o.toolDir + platform::kPathSeparator + "product");
    in.fields.strProgramName = o.programName.value_or(previous.m_strProgramName);
    in.fields.strMinVer = o.minVersion.value_or(previous.m_strMinVer);
    in.fields.strMaxVer = o.maxVersion.value_or(previous.m_strMaxVer);
    if (o.codepage)
        in.strCodepage = *o.codepage;
    in.nJobs = o.jobs;
    in.excludePatterns = o.excludes;
    in.retime = o.retime;
    if (o.compression)
        in.compression = CompressionNamed(*o.compression);
    // TOOLDIR/zip as the dialog fills its field: made when the tool directory lacks it; a dry
    // run, which makes nothing, says there would be no package.
    if (o.fullPackage)
        in.strFullPackageDir = *o.fullPackage;
    else if (!o.noFullPackage)
        in.strFullPackageDir = o.toolDir + platform::kPathSeparator + "zip";
    return in;
}

// The URL options and the download address, as the publish takes them.
AddressSettings AddressesFrom(const PublishOptions& o)
{
    return {o.downloadAddress, o.testUrl, o.productUrl};
}

// A packed file's line is for standard output, a failed one's for standard error.
void AddFileLine(const FileResult& f, std::ostringstream& out, std::ostringstream& err)
{
    if (f.ok)
        out << DecisionText(f.decision) << ' ' << Shown(f.strFileName) << " -> " << Shown(f.strArchive) << '\n';
    else
        err << "FAILED " << FailureText(f.failure) << '\n';
}

// What the publish did, once it was not refused: the folders it made, each removal and
// failure, the summary, and what state it left the folders in; the exit status.
int PrintPublished(const PublishReport& report, const std::vector<std::string>& made, const PublishInputs& in)
{
    if (!made.empty()) {
        std::ostringstream said;
        for (const std::string& folder : made)
            said << FolderMadeText(folder) << '\n';
        PrintDetail(said);
    }
    if (!report.retimed.empty()) {
        std::ostringstream said;
        for (const std::string& name : report.retimed)
            said << "retimed " << Shown(name) << " (now " << report.strRetimedTo << ")\n";
        PrintDetail(said);
    }
    Warn(report.warnings);

    std::ostringstream removed, out, err;
    for (const auto& line : report.failures)
        err << "FAILED " << FailureText(line) << '\n';
    for (const auto& name : report.removed)
        removed << "removed " << Shown(name) << '\n';
    PrintDetail(removed);
    out << SummaryText(report) << '\n';
    if (!report.Succeeded() && report.ReleaseComplete())
        err << "the full package was not written; the publishing directories are complete\n";
    else if (report.StoppedUntouched())
        err << "stopped before anything was changed: the publishing directories hold what they held\n";
    else if (!report.Succeeded())
        err << Counted(FailureLines(report).size(), "failure", "failures")
            << ": the publishing directories are incomplete, app.xml was not written\n";
    // Last, so a build log ends with the state the interrupt left the folders in.
    if (Interrupted())
        err << "ferrowind-cli: " << PublishInterruptedText(report, Terminated(), in.strTestDir, in.strProductDir)
            << '\n';
    PrintError(err);
    Print(out);
    const int status = Interrupted() ? platform::InterruptExitStatus() : report.Succeeded() ? kExitOk : kExitFailed;
    if (JsonOutput()) {
        PrintJson(PublishJson(report, status));
    } else if (report.Succeeded()) {
        // Advice, not a result: on standard error, so the summary stays the output's last line.
        std::ostringstream next;
        for (const auto& line : NextStepsText(in.strToolDir, in.strTestDir, in.strProductDir))
            next << line << '\n';
        if (!QuietOutput())
            PrintError(next);
    }
    return status;
}

int RunPublish(const PublishOptions& o)
{
    const CReleaseManifest previous = LoadAppXml(o.toolDir + platform::kPathSeparator + "app.xml");
    PublishInputs in = InputsFrom(o, previous);
    in.stopRequest = StopRequest();
    in.measureArchives = JsonOutput();  // the document records what shipped
    // A folder named on the command line is wanted: missing, it is a mistake, not a choice.
    // Said together with every other refusal, which the selection finds without touching anything.
    if (o.fullPackage && !IsFolder(*o.fullPackage)) {
        std::vector<Refusal> refusals{Refusal{RefusalKind::NotADirectory, PublishField::FullPackageDir, {*o.fullPackage}}};
        PublishInputs checked = in;
        SourceSelection selection = SelectWithSettings(checked, AddressesFrom(o));
        refusals.insert(refusals.end(), selection.refusals.begin(), selection.refusals.end());
        return Refuse(refusals);
    }
    if (o.dryRun)
        return DryRun(in, AddressesFrom(o), previous);

    // Each file's line as soon as it is finished, on a terminal above the bar, in a build log
    // as it comes, so a long publish is never silent there.
    ProgressBar bar(!JsonOutput() && !QuietOutput() && platform::IsTerminal(platform::Stream::Out));
    const FileCallback fileDone = [&bar](const FileResult& f) {
        bar.Clear();
        std::ostringstream out, err;
        AddFileLine(f, out, err);
        PrintDetail(out);
        PrintError(err);
    };
    // A fresh tool directory has no test, product or zip folder yet: the defaults are made, as
    // the dialogs make them, so the first release has its full package and the next one a
    // record to check its contents against.
    std::vector<std::string> defaults;
    if (!o.test)
        defaults.push_back(in.strTestDir);
    if (!o.product)
        defaults.push_back(in.strProductDir);
    if (!o.fullPackage && !o.noFullPackage)
        defaults.push_back(in.strFullPackageDir);
    std::vector<std::string> made;
    const PublishReport report = PublishMakingFolders(
        MissingDefaultFolders(o.toolDir, defaults),
        [&] {
            return PublishWithSettings(in, AddressesFrom(o), previous,
                                       [&bar](const PublishProgress& p) { bar.Draw(p); }, fileDone);
        },
        made);
    bar.Clear();
    if (!report.refusals.empty())
        return Refuse(report.refusals);
    return PrintPublished(report, made, in);
}

}  // namespace

void AddPublishCommand(CLI::App& app, CommonOptions& common, PublishCommand& publish)
{
    PublishOptions& o = publish.options;
    o.toolDir = common.toolDir;
    const CLI::Validator codePageCheck = CodePageCheck();
    CLI::App* command = app.add_subcommand("publish", "publish the source directory (what the dialog's publish button does)");
    // Each value is named by what it is (DIR, TEXT, N), not by its C++ type.
    command->add_option("--tool-dir", o.toolDir, "tool directory holding the previous app.xml (default: .)")
        ->type_name("DIR");
    command->add_option("--source", o.source, "source directory (default: TOOLDIR/source)")->type_name("DIR");
    command->add_option("--test", o.test, "test directory (default: TOOLDIR/test)")->type_name("DIR");
    command->add_option("--product", o.product, "product directory (default: TOOLDIR/product)")->type_name("DIR");
    command->add_option("--program-name", o.programName, "program name (default: from TOOLDIR/app.xml)")
        ->type_name("TEXT");
    command->add_option("--min-version", o.minVersion, "minimum version (default: from TOOLDIR/app.xml)")
        ->type_name("TEXT");
    command->add_option("--max-version", o.maxVersion, "maximum version (default: from TOOLDIR/app.xml)")
        ->type_name("TEXT");
    command->add_option("--download-address", o.downloadAddress,
                        "release server address: the channels' base URLs are URL + test/ and URL + product/ "
                        "(default: TOOLDIR/ferrowind.ini)")
        ->type_name("URL");
    command->add_option("--test-url", o.testUrl, "download base URL of the test channel, over any address")
        ->type_name("URL");
    command->add_option("--product-url", o.productUrl, "download base URL of the product channel, over any address")
        ->type_name("URL");
    command->add_option("--codepage", o.codepage,
                        "code page of archive entry names (default: " FERROWIND_ENTRY_CODEPAGE ")")
        ->type_name("NAME")
        ->check(codePageCheck);
    command->add_option("--exclude", o.excludes,
                        "leave out files whose name matches PATTERN (* and ?; repeatable; adds to TOOLDIR/exclude.txt)")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    // The range is said in the text: a validator's description would follow the N.
    command->add_option("--jobs", o.jobs, "archives packed at once, 1 to 1024 (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u).description(""));
    command->add_flag("--dry-run", o.dryRun, "print what would be packed and why; touch nothing");
    command->add_flag("--retime", o.retime,
                      "give each file that differs from the last release but whose time is not later the current "
                      "time in the source folder, so updaters comparing times fetch it (default: retime in "
                      "TOOLDIR/ferrowind.ini); with --dry-run, list them only");
    command->add_option("--compression", o.compression,
                        "deflate engine: standard (zlib, the default), fast (about 4 times faster, about as small) or "
                        "smallest (about 3 % smaller, slower) (default: TOOLDIR/ferrowind.ini)")
        ->type_name("MODE")
        ->check(CLI::IsMember({"standard", "fast", "smallest"}, CLI::ignore_case).description(""));
    // The two exclude each other; checked after parsing, as the help would otherwise say so
    // in the argument library's words.
    command->add_option("--full-package", o.fullPackage,
                        "folder of the full package of the release (default: TOOLDIR/zip, made when missing)")
        ->type_name("DIR");
    command->add_flag("--no-full-package", o.noFullPackage, "write no full package (not with --full-package)");
    AddOutputFlags(*command, common);
    publish.command = command;
}

std::string PublishUsageError(const PublishOptions& o)
{
    if (o.fullPackage && o.noFullPackage)
        return "--full-package and --no-full-package exclude each other";
    return {};
}

int RunPublishCommand(PublishOptions o)
{
    o.toolDir = Native(o.toolDir);
    for (auto* path : {&o.source, &o.test, &o.product, &o.fullPackage})
        MakeNative(*path);
    return RunPublish(o);
}

}  // namespace ferrowind::cli
