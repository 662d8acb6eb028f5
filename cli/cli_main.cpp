// ferrowind-cli: the publish of the dialog, and a check of its output, for build servers.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli_json.h"
#include "cli_texts.h"
#include "code_pages.h"
#include "data_size.h"
#include "default_folders.h"
#include "exclude_patterns.h"
#include "nearest_name.h"
#include "file.h"
#include "promote.h"
#include "publish.h"
#include "release_manifest.h"
#include "publish_settings.h"
#include "sys.h"
#include "temporary_names.h"
#include "text_decoding.h"
#include "upload.h"
#include "verify_archive.h"

namespace {
using namespace ferrowind;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// With --json, standard output holds the one document and nothing else.
bool g_json = false;
// With --quiet, standard output holds only each command's summary line; what went wrong
// still goes to standard error.
bool g_quiet = false;
// Set at the first SIGINT or SIGTERM (Ctrl-C, console close): publish and upload then stop as
// the dialogs' stop does. Null for a command that ends at once instead.
const std::atomic<bool>* g_stopRequest = nullptr;

bool Interrupted()
{
    return platform::InterruptReceived() != platform::InterruptKind::None;
}

bool Terminated()
{
    return platform::InterruptReceived() == platform::InterruptKind::Terminate;
}

// Output goes through the platform so that file names in any script print right on a
// Windows console too; each function gathers its lines and writes them at once, unbuffered,
// so a build log shows each line as it is made.
void Print(const std::ostringstream& text)
{
    if (!g_json)
        platform::WriteText(platform::Stream::Out, text.str());
}

// A line of detail: each file, note or next step, left out with --quiet.
void PrintDetail(const std::ostringstream& text)
{
    if (!g_quiet)
        Print(text);
}

void PrintJson(const std::string& document)
{
    platform::WriteText(platform::Stream::Out, document);
}

void PrintError(const std::ostringstream& text)
{
    platform::WriteText(platform::Stream::Err, text.str());
}

struct PublishOptions {
    std::string toolDir;
    std::optional<std::string> source, test, product;
    std::optional<std::string> programName, minVersion, maxVersion;
    std::optional<std::string> downloadAddress, testUrl, productUrl, codepage;
    std::optional<std::string> fullPackage;
    bool noFullPackage = false;
    std::vector<std::string> excludes;
    unsigned jobs = 0;
    bool dryRun = false;
    bool retime = false;
    std::optional<std::string> compression;
};

// A path or name as a terminal may show it: control characters and bytes that are not UTF-8
// escaped, as the refusals show them, so that no name can move the cursor or forge a line.
std::string Shown(const std::string& text)
{
    return PrintableText(text);
}

// "1 archive", "2 archives".
std::string Counted(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// Binary units, as the dialog counts: "1.5 MiB", "512 bytes".
std::string SizeText(std::uint64_t bytes)
{
    const DataSize size = InBinaryUnits(bytes);
    if (!size.unit)
        return Counted(bytes, "byte", "bytes");
    return std::to_string(size.nWhole) + "." + std::to_string(size.nTenths) + " " + size.unit;
}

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

int Refuse(const std::vector<Refusal>& refusals, bool json = true)
{
    // An interrupt during the checks changed nothing either, but it is what ended the run.
    const int status = Interrupted() ? platform::InterruptExitStatus() : kExitUsage;
    std::ostringstream err;
    for (const Refusal& r : refusals)
        err << "ferrowind-cli: refused: " << OptionText(r.field) << " (" << FieldLabel(r.field) << ") "
            << RefusalText(r) << '\n';
    err << "nothing was changed\n";
    PrintError(err);
    if (g_json && json)
        PrintJson(RefusedPublishJson(refusals, status));
    return status;
}

void Warn(const std::vector<Warning>& warnings)
{
    if (warnings.empty())
        return;
    std::ostringstream err;
    for (const Warning& w : warnings)
        err << "ferrowind-cli: warning: " << WarningText(w) << '\n';
    PrintError(err);
}

int DryRun(PublishInputs in, const AddressSettings& given, const CReleaseManifest& previous)
{
    const SourceSelection selection = SelectWithSettings(in, given);
    if (!selection.refusals.empty())
        return Refuse(selection.refusals);
    Warn(selection.warnings);
    std::ostringstream out;
    out << "program name: " << Shown(in.fields.strProgramName) << '\n'
        << "min version: " << Shown(in.fields.strMinVer) << '\n'
        << "max version: " << Shown(in.fields.strMaxVer) << '\n'
        << "test URL: " << Shown(in.strTestUrl) << '\n'
        << "product URL: " << Shown(in.strProductUrl) << '\n';
    for (const auto& name : selection.skippedFolders)
        out << "skipped " << Shown(name) << "/ (a folder: only files directly in the source are published)\n";
    for (const auto& name : selection.skippedOthers)
        out << "skipped " << Shown(name) << " (not a regular file: a fifo, socket or device is never published)\n";
    for (const auto& name : selection.excluded)
        out << "excluded " << Shown(name) << '\n';
    const ReleasePlan plan = PlanRelease(in, selection.files, previous);
    Warn(plan.warnings);
    std::size_t counts[4] = {};
    for (const auto& file : plan.files) {
        ++counts[static_cast<int>(file.decision)];
        out << DecisionText(file.decision) << ' ' << Shown(file.file.m_strFileName) << " (file "
                  << file.file.m_strLastWriteTime;
        if (file.decision != FileDecision::New)
            out << ", previous " << (file.strPreviousTime.empty() ? "none" : Shown(file.strPreviousTime));
        out << ")\n";
    }
    for (const auto& name : plan.removed)
        out << "removed " << Shown(name) << " (named by the previous app.xml, no longer in the source)\n";
    // Listed, never touched: the dry run writes nothing, the source least of all.
    const std::vector<FilePlan> retime = in.retime ? FilesToRetime(plan) : std::vector<FilePlan>();
    for (const FilePlan& stale : retime)
        out << "would retime " << Shown(stale.file.m_strFileName) << " (file " << stale.file.m_strLastWriteTime
            << ": given the current time, it would be packed as changed)\n";
    PrintDetail(out);
    out.str({});
    out << counts[0] << " new, " << counts[1] << " changed, " << counts[2] << " unchanged";
    if (counts[3] != 0)
        out << ", " << counts[3] << " changed by content";
    if (!plan.removed.empty())
        out << ", " << plan.removed.size() << " removed";
    if (!retime.empty())
        out << ", " << retime.size() << " to retime";
    if (!selection.excluded.empty())
        out << ", " << selection.excluded.size() << " excluded";
    if (!selection.skippedFolders.empty())
        out << ", " << selection.skippedFolders.size()
            << (selection.skippedFolders.size() == 1 ? " folder skipped" : " folders skipped");
    if (!selection.skippedOthers.empty())
        out << ", " << selection.skippedOthers.size()
            << (selection.skippedOthers.size() == 1 ? " other entry skipped" : " other entries skipped");
    if (!plan.contents.Checked())
        out << ", " << ContentsNotCheckedText(plan.contents);
    out << " (dry run)\n";
    Print(out);
    if (g_json) {
        PrintJson(PublishDryRunJson(selection, plan, in, plan.refusals.empty() ? kExitOk : kExitUsage));
        return plan.refusals.empty() ? kExitOk : Refuse(plan.refusals, false);
    }
    // The plan is shown whole, then what would refuse it.
    return plan.refusals.empty() ? kExitOk : Refuse(plan.refusals);
}

// A one-line bar redrawn in place at the bottom of a terminal; lines printed meanwhile go
// above it. Off when standard output is not a terminal.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : m_enabled(enabled) {}
    bool Enabled() const { return m_enabled; }
    void Draw(const PublishProgress& p)
    {
        if (!m_enabled || p.nFilesTotal == 0)
            return;
        constexpr int kWidth = 30;
        const double part = p.nBytesTotal ? double(p.nBytesDone) / double(p.nBytesTotal)
                                          : double(p.nFilesDone) / double(p.nFilesTotal);
        const int filled = static_cast<int>(part * kWidth);
        // Redrawn on each visible step only: a release of many small files would
        // otherwise spend its time writing to the terminal.
        const int permille = static_cast<int>(part * 1000);
        if (m_drawn && permille == m_lastPermille && p.nFilesDone != p.nFilesTotal)
            return;
        m_lastPermille = permille;
        std::string bar(filled, '#');
        bar.resize(kWidth, '.');
        std::string text = "\r[" + bar + "] " + std::to_string(p.nFilesDone) + " / " +
                           Counted(p.nFilesTotal, "file", "files") + ", " + SizeText(p.nBytesDone) + " / " +
                           SizeText(p.nBytesTotal);
        // A line longer than the terminal would wrap, and "\r" would not return to its start.
        if (m_width && *m_width > 1 && text.size() > static_cast<std::size_t>(*m_width))
            text.resize(static_cast<std::size_t>(*m_width));
        platform::WriteText(platform::Stream::Out, text);
        m_drawn = true;
    }
    // Removes the bar; the next Draw puts it back.
    void Clear()
    {
        if (m_drawn)
            platform::WriteText(platform::Stream::Out, "\r\033[K");
        m_drawn = false;
    }

private:
    bool m_enabled;
    std::optional<int> m_width = platform::TerminalWidth(platform::Stream::Out);
    bool m_drawn = false;
    int m_lastPermille = -1;
};

// A packed file's line is for standard output, a failed one's for standard error.
void AddFileLine(const FileResult& f, std::ostringstream& out, std::ostringstream& err)
{
    if (f.ok)
        out << DecisionText(f.decision) << ' ' << Shown(f.strFileName) << " -> " << Shown(f.strArchive) << '\n';
    else
        err << "FAILED " << FailureText(f.failure) << '\n';
}

int RunPublish(const PublishOptions& o)
{
    const CReleaseManifest previous = LoadAppXml(o.toolDir + platform::kPathSeparator + "app.xml");
    PublishInputs in = InputsFrom(o, previous);
    in.stopRequest = g_stopRequest;
    in.measureArchives = g_json;  // the document records what shipped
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
    ProgressBar bar(!g_json && !g_quiet && platform::IsTerminal(platform::Stream::Out));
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
    if (g_json) {
        PrintJson(PublishJson(report, status));
    } else if (report.Succeeded()) {
        // Advice, not a result: on standard error, so the summary stays the output's last line.
        std::ostringstream next;
        for (const auto& line : NextStepsText(in.strToolDir, in.strTestDir, in.strProductDir))
            next << line << '\n';
        if (!g_quiet)
            PrintError(next);
    }
    return status;
}

// Where verify --source finds its exclusions: the tool directory's exclude.txt, as publish
// does, and the patterns given. Nothing, with the refusal printed, when exclude.txt is unusable.
std::optional<std::vector<std::string>> VerifyExclusions(const std::string& toolDir,
                                                         const std::vector<std::string>& given)
{
    const std::string path = toolDir + platform::kPathSeparator + "exclude.txt";
    ExcludeFile file = ReadExcludeFile(path);
    std::optional<Refusal> refusal;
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
    file.patterns.insert(file.patterns.end(), given.begin(), given.end());
    return file.patterns;
}

// "2 problems, 1 note in DIR", "DIR: ok, 1 note"; without notes as before there were any.
std::string VerifySummary(const std::string& dir, std::size_t problems, std::size_t notes)
{
    const std::string noted = notes == 0 ? std::string() : ", " + Counted(notes, "note", "notes");
    if (problems == 0)
        return Shown(dir) + ": ok" + noted;
    return Counted(problems, "problem", "problems") + noted + " in " + Shown(dir);
}

int RunVerify(const std::string& dir, VerifyOptions options, const std::string& toolDir,
              const std::vector<std::string>& excludes)
{
    // A file is a full package; a folder a publishing folder.
    const auto st = platform::Stat(dir);
    // Anything but a folder is checked as a package, which says what a link or a fifo is.
    const bool package = st && st->type != platform::FileType::Directory;
    if (package && !options.strSourceDir.empty()) {
        std::ostringstream err;
        err << "ferrowind-cli: --source compares a publishing folder with its source, not a full package\n";
        PrintError(err);
        if (g_json)
            PrintJson(UsageErrorJson("--source compares a publishing folder with its source, not a full package",
                                     kExitUsage));
        return kExitUsage;
    }
    if (!options.strSourceDir.empty()) {
        auto patterns = VerifyExclusions(toolDir, excludes);
        if (!patterns) {
            if (g_json)
                PrintJson(UsageErrorJson("exclude.txt of the tool directory cannot be used", kExitUsage));
            return kExitUsage;
        }
        options.excludePatterns = std::move(*patterns);
    }
    options.measure = g_json;  // the document records what the folder holds
    VerifyReport report;
    if (package) {
        report.problems = VerifyFullPackage(dir, options.codePage);
        if (auto measured = g_json ? MeasuredFile(dir) : std::nullopt)
            report.files.push_back(std::move(*measured));
    } else
        report = VerifyPublishingDirectory(dir, options);
    std::ostringstream err, out;
    for (const auto& p : report.problems)
        err << VerifyFindingText(p) << '\n';
    for (const auto& n : report.notes)
        if (!g_quiet)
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
    const int status = report.missing || sourceMissing ? kExitUsage : report.Ok() ? kExitOk : kExitFailed;
    if (g_json)
        PrintJson(VerifyJson(VerifiedPath(dir), package, report, status));
    return status;
}

int RunPromote(const std::string& toolDir, const std::optional<std::string>& product, const std::string& codePage)
{
    const std::string productDir = product.value_or(toolDir + platform::kPathSeparator + "product");
    const std::string productManifest = productDir + platform::kPathSeparator + "app.xml";
    const std::string toolManifest = toolDir + platform::kPathSeparator + "app.xml";
    const PromoteResult result = Promote(toolDir, productDir, codePage);
    std::ostringstream out, err;
    for (const auto& n : result.notes)
        if (!g_quiet)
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
    Print(out);
    PrintError(err);
    const int status = result.outcome == PromoteOutcome::Refused  ? kExitUsage
                       : result.outcome == PromoteOutcome::Failed ? kExitFailed
                                                                  : kExitOk;
    if (!g_json)
        return status;
    std::vector<VerifiedFile> files;
    if (result.outcome == PromoteOutcome::Promoted || result.outcome == PromoteOutcome::AlreadyPromoted) {
        for (const std::string& path : {toolManifest, result.strKept}) {
            if (auto measured = path.empty() ? std::nullopt : MeasuredFile(path))
                files.push_back(std::move(*measured));
        }
    }
    PrintJson(PromoteJson(result, toolManifest, productManifest, status, files));
    return status;
}

struct UploadOptions {
    std::string folder, dest;
    std::string codepage = FERROWIND_ENTRY_CODEPAGE;
    bool dryRun = false;
    bool newAddress = false;
};

int RunUpload(const UploadOptions& o)
{
    const UploadFileCallback fileDone = [&o](const UploadFile& f) {
        std::ostringstream out, err;
        (f.failure ? err : out) << UploadFileText(f, o.dryRun) << '\n';
        PrintDetail(out);
        PrintError(err);
    };
    const UploadReport report = Upload(o.folder, o.dest, {o.dryRun, o.codepage, o.newAddress, g_stopRequest}, fileDone);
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
            UploadFile mark;
            mark.strName = std::string(kServerMarkName);
            mark.action = UploadAction::Failed;
            mark.failure = report.markFailure;
            err << UploadFileText(mark, false) << '\n';
        }
        out << UploadSummaryText(report) << '\n';
        if (report.markFailure || report.Count(UploadAction::Failed) != 0) {
            err << "app.xml was not copied: " << Shown(o.dest) << " keeps the release it had\n";
            status = kExitFailed;
        } else if (!report.bDryRun && !Interrupted()) {
            // The server's folder as verify --complete sees it.
            for (const auto& p : report.dest.problems)
                err << VerifyFindingText(p) << '\n';
            for (const auto& n : report.dest.notes)
                if (!g_quiet)
                    out << "note: " << VerifyFindingText(n) << '\n';
            const std::string summary =
                VerifySummary(VerifiedPath(o.dest), report.dest.problems.size(), report.dest.notes.size());
            (report.dest.Ok() ? out : err) << summary << '\n';
            if (!report.dest.Ok())
                status = kExitFailed;
        }
    }
    if (Interrupted()) {
        err << "ferrowind-cli: " << UploadInterruptedText(report, Terminated(), o.dest) << '\n';
        status = platform::InterruptExitStatus();
    }
    PrintError(err);
    Print(out);
    if (g_json)
        PrintJson(UploadJson(report, o.folder, o.dest, status));
    return status;
}

// A path as this system writes it, whichever separators it was typed with.
std::string Native(const std::string& path)
{
    return platform::NativeSeparators(path);
}

void MakeNative(std::optional<std::string>& path)
{
    if (path)
        *path = Native(*path);
}

// Every spelling of the command's options, as typed: "--name" and "-n".
std::vector<std::string> OptionSpellings(const CLI::App& command)
{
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
    const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
    std::vector<std::string> names;
    for (const CLI::App* command : commands)
        names.push_back(command->get_name());
    // The first word that is no option names the command.
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    const auto word = std::find_if(given.begin(), given.end(), [](const std::string& a) { return a.empty() || a[0] != '-'; });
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
    for (auto at = word + 1; at != given.end() && *at != "--"; ++at) {
        if (at->size() < 2 || (*at)[0] != '-')
            continue;
        const std::string typed = at->substr(0, at->find('='));
        const bool isLong = typed.compare(0, 2, "--") == 0;
        const std::string asked = isLong ? typed : typed.substr(0, 2);  // "-qv" asks for -q first
        const auto known = [&asked](const std::vector<std::string>& list) {
            return std::find(list.begin(), list.end(), asked) != list.end();
        };
        if (known(spellings) || known(top))
            continue;
        if (const auto meant = NearestName(typed, spellings))
            return "unknown option '" + PrintableText(typed) + "' of " + (*command)->get_name() + ": did you mean '" +
                   *meant + "'?";
    }
    return e.what();
}

}  // namespace

int main(int argc, char** argv)
{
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

    // Every command takes the same code pages, refused alike before anything is read.
    const CLI::Validator codePageCheck(
        [](std::string& name) {
            return platform::FindEntryCodePage(name) ? std::string() : CodePageNotAcceptedText(name);
        },
        "", "");

    PublishOptions o;
    o.toolDir = platform::CurrentDirectory().value_or(".");
    auto* publish = app.add_subcommand("publish", "publish the source directory (what the dialog's publish button does)");
    // Each value is named by what it is (DIR, TEXT, N), not by its C++ type.
    publish->add_option("--tool-dir", o.toolDir, "tool directory holding the previous app.xml (default: .)")
        ->type_name("DIR");
    publish->add_option("--source", o.source, "source directory (default: TOOLDIR/source)")->type_name("DIR");
    publish->add_option("--test", o.test, "test directory (default: TOOLDIR/test)")->type_name("DIR");
    publish->add_option("--product", o.product, "product directory (default: TOOLDIR/product)")->type_name("DIR");
    publish->add_option("--program-name", o.programName, "program name (default: from TOOLDIR/app.xml)")
        ->type_name("TEXT");
    publish->add_option("--min-version", o.minVersion, "minimum version (default: from TOOLDIR/app.xml)")
        ->type_name("TEXT");
    publish->add_option("--max-version", o.maxVersion, "maximum version (default: from TOOLDIR/app.xml)")
        ->type_name("TEXT");
    publish->add_option("--download-address", o.downloadAddress,
                        "release server address: the channels' base URLs are URL + test/ and URL + product/ "
                        "(default: TOOLDIR/ferrowind.ini)")
        ->type_name("URL");
    publish->add_option("--test-url", o.testUrl, "download base URL of the test channel, over any address")
        ->type_name("URL");
    publish->add_option("--product-url", o.productUrl, "download base URL of the product channel, over any address")
        ->type_name("URL");
    publish->add_option("--codepage", o.codepage,
                        "code page of archive entry names (default: " FERROWIND_ENTRY_CODEPAGE ")")
        ->type_name("NAME")
        ->check(codePageCheck);
    publish->add_option("--exclude", o.excludes,
                        "leave out files whose name matches PATTERN (* and ?; repeatable; adds to TOOLDIR/exclude.txt)")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    // The range is said in the text: a validator's description would follow the N.
    publish->add_option("--jobs", o.jobs, "archives packed at once, 1 to 1024 (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u).description(""));
    publish->add_flag("--dry-run", o.dryRun, "print what would be packed and why; touch nothing");
    publish->add_flag("--retime", o.retime,
                      "give each file that differs from the last release but whose time is not later the current "
                      "time in the source folder, so updaters comparing times fetch it (default: retime in "
                      "TOOLDIR/ferrowind.ini); with --dry-run, list them only");
    publish->add_option("--compression", o.compression,
                        "deflate engine: standard (zlib, the default), fast (about 4 times faster, about as small) or "
                        "smallest (about 3 % smaller, slower) (default: TOOLDIR/ferrowind.ini)")
        ->type_name("MODE")
        ->check(CLI::IsMember({"standard", "fast", "smallest"}, CLI::ignore_case).description(""));
    // The two exclude each other; checked after parsing, as the help would otherwise say so
    // in the argument library's words.
    publish->add_option("--full-package", o.fullPackage,
                        "folder of the full package of the release (default: TOOLDIR/zip, made when missing)")
        ->type_name("DIR");
    publish->add_flag("--no-full-package", o.noFullPackage, "write no full package (not with --full-package)");
    bool json = false;
    const char* jsonHelp = "print one JSON document on standard output instead of the lines";
    publish->add_flag("--json", json, jsonHelp);
    bool quiet = false;
    const char* quietHelp = "print only the summary line; what went wrong still goes to standard error";
    publish->add_flag("-q,--quiet", quiet, quietHelp);

    std::string verifyDir;
    auto* verify = app.add_subcommand("verify", "check the archives and app.xml of a publishing directory, "
                                                "or a full package");
    verify->add_option("DIR", verifyDir, "publishing directory, or a full package FILE.zip")
        ->type_name("")
        ->required();
    bool verifyComplete = false;
    verify->add_flag("--complete", verifyComplete,
                     "every archive app.xml names must be in DIR too (the release server's folder)");
    std::string verifyCodepage = FERROWIND_ENTRY_CODEPAGE;
    verify->add_option("--codepage", verifyCodepage,
                       "code page the archive entry names were written in (default: " FERROWIND_ENTRY_CODEPAGE ")")
        ->type_name("NAME")
        ->check(codePageCheck);
    std::string verifySource;
    verify->add_option("--source", verifySource,
                       "source directory DIR was published from: each archive must hold its file from there, "
                       "and every file there must be in an archive app.xml names")
        ->type_name("DIR");
    std::string verifyToolDir = o.toolDir;
    verify->add_option("--tool-dir", verifyToolDir, "tool directory whose exclude.txt --source follows (default: .)")
        ->type_name("DIR");
    std::vector<std::string> verifyExcludes;
    verify->add_option("--exclude", verifyExcludes,
                       "with --source: a file whose name matches PATTERN is left out (repeatable)")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    verify->add_flag("--json", json, jsonHelp);
    verify->add_flag("-q,--quiet", quiet, quietHelp);

    std::string promoteToolDir = o.toolDir;
    std::optional<std::string> promoteProduct;
    std::string promoteCodepage = FERROWIND_ENTRY_CODEPAGE;
    auto* promote = app.add_subcommand(
        "promote", "make the product directory's app.xml the tool directory's, for the next release");
    promote->add_option("--tool-dir", promoteToolDir, "tool directory whose app.xml is replaced (default: .)")
        ->type_name("DIR");
    promote->add_option("--product", promoteProduct, "product directory, checked complete first (default: TOOLDIR/product)")
        ->type_name("DIR");
    promote->add_option("--codepage", promoteCodepage,
                        "code page the archive entry names were written in (default: " FERROWIND_ENTRY_CODEPAGE ")")
        ->type_name("NAME")
        ->check(codePageCheck);
    promote->add_flag("--json", json, jsonHelp);
    promote->add_flag("-q,--quiet", quiet, quietHelp);

    UploadOptions u;
    auto* upload = app.add_subcommand(
        "upload", "copy a publishing directory to the release server's folder by adding: archives checked, "
                  "app.xml last, nothing of a release deleted; then verify it");
    upload->add_option("FOLDER", u.folder, "complete publishing directory (test or product)")
        ->type_name("")
        ->required();
    upload->add_option("DEST", u.dest, "the server's folder of that channel: a local path, a mounted share, "
                                       "or \\\\server\\share\\... on Windows")
        ->type_name("")
        ->required();
    upload->add_flag("--dry-run", u.dryRun, "print what would be copied and skipped; touch nothing");
    upload->add_flag("--new-address", u.newAddress,
                     "replace a DEST whose app.xml sends clients to other base addresses (<url>) than FOLDER's: "
                     "a deliberate change of server address, never the other channel's folder");
    upload->add_option("--codepage", u.codepage,
                       "code page the archive entry names were written in (default: " FERROWIND_ENTRY_CODEPAGE ")")
        ->type_name("NAME")
        ->check(codePageCheck);
    upload->add_flag("--json", json, jsonHelp);
    upload->add_flag("-q,--quiet", quiet, quietHelp);

    // UTF-8 whatever the system's code page; CLI11 takes them last first, without the program.
    std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    for (auto& argument : arguments) {
        // Windows' own way of asking for help.
        if (platform::kPathSeparator == '\\' && argument == "/?")
            argument = "--help";
    }
    const bool jsonAsked = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
    const std::vector<std::string> given = arguments;
    std::reverse(arguments.begin(), arguments.end());
    // The help to read next: the command's own when the line names one.
    const auto usageError = [jsonAsked](const std::string& message, const std::string& command = {}) {
        std::ostringstream err;
        err << "ferrowind-cli: " << message << "\nRun 'ferrowind-cli " << (command.empty() ? "" : command + " ")
            << "--help' for usage.\n";
        PrintError(err);
        if (jsonAsked)
            PrintJson(UsageErrorJson(message, kExitUsage));
        return kExitUsage;
    };
    try {
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        if (e.get_exit_code() == 0) {  // --help, --version
            const int code = app.exit(e, out, err);
            if (!jsonAsked) {
                Print(out);
                PrintError(err);
                return code;
            }
            // A script that asked for JSON reads one document, even of the help.
            if (dynamic_cast<const CLI::CallForVersion*>(&e)) {
                std::string version = out.str();
                while (!version.empty() && (version.back() == '\n' || version.back() == '\r'))
                    version.pop_back();
                PrintJson(VersionJson(version));
            } else {
                std::string command;
                for (const CLI::App* sub : app.get_subcommands())
                    command = sub->get_name();
                PrintJson(HelpJson(command, out.str() + err.str()));
            }
            return code;
        }
        // The first word that is no option names the command, as the library reads it.
        std::string command;
        const auto word = std::find_if(given.begin(), given.end(), [](const std::string& a) { return a.empty() || a[0] != '-'; });
        for (const CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
            if (word != given.end() && sub->check_name(*word))
                command = sub->get_name();
        }
        return usageError(UsageErrorText(app, given, e), command);
    }
    if (o.fullPackage && o.noFullPackage)
        return usageError("--full-package and --no-full-package exclude each other", "publish");
    g_json = json;
    g_quiet = quiet;
    // A publish or an upload stops as the dialogs' stop does, removing its temporaries; the
    // rest write nothing that an end at once could leave half done (promote replaces app.xml
    // by a rename), so they end at once, with the same status.
    const bool stoppable = (publish->parsed() && !o.dryRun) || (upload->parsed() && !u.dryRun);
    const std::atomic<bool>* stop = platform::InstallInterruptHandler(stoppable);
    if (stoppable)
        g_stopRequest = stop;
    if (publish->parsed()) {
        o.toolDir = Native(o.toolDir);
        for (auto* path : {&o.source, &o.test, &o.product, &o.fullPackage})
            MakeNative(*path);
        return RunPublish(o);
    }
    if (promote->parsed()) {
        MakeNative(promoteProduct);
        return RunPromote(Native(promoteToolDir), promoteProduct, promoteCodepage);
    }
    if (upload->parsed()) {
        u.folder = Native(u.folder);
        u.dest = Native(u.dest);
        return RunUpload(u);
    }
    return RunVerify(Native(verifyDir), {verifyCodepage, verifyComplete, verifySource.empty() ? verifySource : Native(verifySource), {}},
                     Native(verifyToolDir), verifyExcludes);
}
