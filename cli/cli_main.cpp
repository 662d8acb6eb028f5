// ferrowind-cli: the publish of the dialog, and a check of its output, for build servers.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "file.h"
#include "publish.h"
#include "release_manifest.h"
#include "sys.h"
#include "verify_archive.h"

namespace {
using namespace ferrowind;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Output goes through the platform so that file names in any script print right on a
// Windows console too; each function gathers its lines and writes them at once.
void Print(const std::ostringstream& text)
{
    platform::WriteText(platform::Stream::Out, text.str());
}

void PrintError(const std::ostringstream& text)
{
    platform::WriteText(platform::Stream::Err, text.str());
}

struct PublishOptions {
    std::string toolDir;
    std::optional<std::string> source, test, product;
    std::optional<std::string> programName, minVersion, maxVersion;
    std::optional<std::string> testUrl, productUrl, codepage;
    std::optional<std::string> fullPackage;
    bool noFullPackage = false;
    std::vector<std::string> excludes;
    unsigned jobs = 0;
    bool dryRun = false;
};

std::string OptionOf(PublishField field)
{
    switch (field) {
    case PublishField::SourceDir: return "--source";
    case PublishField::TestDir: return "--test";
    case PublishField::ProductDir: return "--product";
    case PublishField::ToolDir: return "--tool-dir";
    case PublishField::ProgramName: return "--program-name";
    case PublishField::MinVersion: return "--min-version";
    case PublishField::MaxVersion: return "--max-version";
    case PublishField::TestUrl: return "--test-url";
    case PublishField::ProductUrl: return "--product-url";
    case PublishField::CodePage: return "--codepage";
    case PublishField::FullPackageDir: return "--full-package";
    }
    return {};
}

const char* DecisionWord(FileDecision d)
{
    switch (d) {
    case FileDecision::New: return "new";
    case FileDecision::Changed: return "changed";
    case FileDecision::Unchanged: return "unchanged";
    }
    return "";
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
    if (o.testUrl)
        in.strTestUrl = *o.testUrl;
    if (o.productUrl)
        in.strProductUrl = *o.productUrl;
    if (o.codepage)
        in.strCodepage = *o.codepage;
    in.nJobs = o.jobs;
    in.excludePatterns = o.excludes;
    // TOOLDIR/zip only when it is there: a tool directory without one publishes no package.
    const std::string defaultPackageDir = o.toolDir + platform::kPathSeparator + "zip";
    if (o.fullPackage)
        in.strFullPackageDir = *o.fullPackage;
    else if (!o.noFullPackage && IsFolder(defaultPackageDir))
        in.strFullPackageDir = defaultPackageDir;
    return in;
}

int Refuse(const Refusal& r)
{
    std::ostringstream err;
    err << "ferrowind-cli: refused: " << OptionOf(r.field) << " (" << FieldLabel(r.field)
              << ") " << RefusalText(r) << "\nnothing was changed\n";
    PrintError(err);
    return kExitUsage;
}

int DryRun(const PublishInputs& in, const CReleaseManifest& previous)
{
    const SourceSelection selection = SelectSources(in);
    if (selection.refusal)
        return Refuse(*selection.refusal);
    std::ostringstream out;
    for (const auto& name : selection.excluded)
        out << "excluded " << name << '\n';
    std::size_t counts[3] = {};
    for (const auto& plan : PlanPublish(selection.files, previous)) {
        ++counts[static_cast<int>(plan.decision)];
        out << DecisionWord(plan.decision) << ' ' << plan.file.m_strFileName << " (file "
                  << plan.file.m_strLastWriteTime;
        if (plan.decision != FileDecision::New)
            out << ", previous " << (plan.strPreviousTime.empty() ? "none" : plan.strPreviousTime);
        out << ")\n";
    }
    out << counts[0] << " new, " << counts[1] << " changed, " << counts[2] << " unchanged";
    if (!selection.excluded.empty())
        out << ", " << selection.excluded.size() << " excluded";
    out << " (dry run)\n";
    Print(out);
    return kExitOk;
}

// A one-line bar redrawn in place; only on a terminal.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : m_enabled(enabled) {}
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
        if (permille == m_lastPermille && p.nFilesDone != p.nFilesTotal)
            return;
        m_lastPermille = permille;
        std::string bar(filled, '#');
        bar.resize(kWidth, '.');
        char line[160];
        std::snprintf(line, sizeof line, "\r[%s] %zu/%zu files, %.1f/%.1f MB", bar.c_str(), p.nFilesDone,
                      p.nFilesTotal, double(p.nBytesDone) / 1e6, double(p.nBytesTotal) / 1e6);
        std::string text(line);
        // A line longer than the terminal would wrap, and "\r" would not return to its start.
        if (m_width && *m_width > 1 && text.size() > static_cast<std::size_t>(*m_width))
            text.resize(static_cast<std::size_t>(*m_width));
        platform::WriteText(platform::Stream::Out, text);
        m_drawn = true;
    }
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

int RunPublish(const PublishOptions& o)
{
    const CReleaseManifest previous = LoadAppXml(o.toolDir + platform::kPathSeparator + "app.xml");
    const PublishInputs in = InputsFrom(o, previous);
    // A folder named on the command line is wanted: missing, it is a mistake, not a choice.
    if (o.fullPackage && !IsFolder(*o.fullPackage))
        return Refuse(Refusal{RefusalKind::NotADirectory, PublishField::FullPackageDir, {*o.fullPackage}});
    if (o.dryRun)
        return DryRun(in, previous);

    ProgressBar bar(platform::IsTerminal(platform::Stream::Out));
    const PublishReport report = Publish(in, previous, [&bar](const PublishProgress& p) { bar.Draw(p); });
    bar.Clear();
    if (report.refusal)
        return Refuse(*report.refusal);

    std::ostringstream out;
    for (const auto& line : report.failures)
        out << "FAILED " << FailureText(line) << '\n';
    for (const auto& f : report.files) {
        if (f.ok)
            out << DecisionWord(f.decision) << ' ' << f.strFileName << " -> " << f.strArchive << '\n';
        else
            out << "FAILED " << FailureText(f.failure) << '\n';
    }
    out << report.Summary() << '\n';
    if (!report.Succeeded() && report.ReleaseComplete())
        out << "the full package was not written; the publishing directories are complete\n";
    else if (!report.Succeeded())
        out << report.FailureLines().size()
            << " failure(s): the publishing directories are incomplete, app.xml was not written\n";
    Print(out);
    return report.Succeeded() ? kExitOk : kExitFailed;
}

int RunVerify(const std::string& dir, const std::string& codePage, bool complete)
{
    // A file is a full package; a folder a publishing folder.
    const auto st = platform::Stat(dir);
    const bool package = st && st->type == platform::FileType::File;
    const auto problems = package ? VerifyFullPackage(dir, codePage) : VerifyPublishingDirectory(dir, codePage, complete);
    std::ostringstream out;
    for (const auto& p : problems)
        out << p << '\n';
    if (!problems.empty())
        out << problems.size() << " problem(s) in " << dir << '\n';
    else
        out << dir << ": ok\n";
    Print(out);
    return problems.empty() ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    // The zone is read a few times per packed file: once for the whole run where it can be.
    platform::PinTimeZone();
    CLI::App app{"Publishes a release for the application's updater: clears the test and product\n"
                 "directories, writes app.xml into each and packs every new or changed source file.",
                 "ferrowind-cli"};
    app.set_version_flag("--version", std::string("ferrowind-cli ") + FERROWIND_VERSION);
    app.require_subcommand(1);

    PublishOptions o;
    o.toolDir = platform::CurrentDirectory().value_or(".");
    auto* publish = app.add_subcommand("publish", "publish the source directory (what the dialog's 发布 does)");
    publish->add_option("--tool-dir", o.toolDir, "tool directory holding the previous app.xml (default: .)");
    publish->add_option("--source", o.source, "source directory (default: TOOLDIR/source)");
    publish->add_option("--test", o.test, "test directory (default: TOOLDIR/test)");
    publish->add_option("--product", o.product, "product directory (default: TOOLDIR/product)");
    publish->add_option("--program-name", o.programName, "program name (default: from TOOLDIR/app.xml)");
    publish->add_option("--min-version", o.minVersion, "minimum version (default: from TOOLDIR/app.xml)");
    publish->add_option("--max-version", o.maxVersion, "maximum version (default: from TOOLDIR/app.xml)");
    publish->add_option("--test-url", o.testUrl, "download base URL of the test channel")
        ->default_str(TestBaseUrl());
    publish->add_option("--product-url", o.productUrl, "download base URL of the product channel")
        ->default_str(ProductBaseUrl());
    publish->add_option("--codepage", o.codepage, "code page of archive entry names")
        ->default_str(FERROWIND_ENTRY_CODEPAGE);
    publish->add_option("--exclude", o.excludes,
                        "leave out files whose name matches PATTERN (* and ?; repeatable; adds to TOOLDIR/exclude.txt)")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    publish->add_option("--jobs", o.jobs, "archives packed at once (default: one per core)")
        ->check(CLI::Range(1u, 1024u));
    publish->add_flag("--dry-run", o.dryRun, "print what would be packed and why; touch nothing");
    auto* fullPackage = publish->add_option("--full-package", o.fullPackage,
                                            "folder of the full package of the release (default: TOOLDIR/zip when it exists)")
                            ->type_name("DIR");
    publish->add_flag("--no-full-package", o.noFullPackage, "write no full package")->excludes(fullPackage);

    std::string verifyDir;
    auto* verify = app.add_subcommand("verify", "check the archives and app.xml of a publishing directory, "
                                                "or a full package");
    verify->add_option("DIR", verifyDir, "publishing directory, or a full package FILE.zip")->required();
    bool verifyComplete = false;
    verify->add_flag("--complete", verifyComplete,
                     "every archive app.xml names must be in DIR too (the release server's folder)");
    std::string verifyCodepage = FERROWIND_ENTRY_CODEPAGE;
    verify->add_option("--codepage", verifyCodepage, "code page the archive entry names were written in")
        ->default_str(FERROWIND_ENTRY_CODEPAGE);

    // UTF-8 whatever the system's code page; CLI11 takes them last first, without the program.
    std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    std::reverse(arguments.begin(), arguments.end());
    try {
        app.parse(arguments);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        if (e.get_exit_code() == 0) {  // --help, --version
            const int code = app.exit(e, out, err);
            Print(out);
            PrintError(err);
            return code;
        }
        err << "ferrowind-cli: " << e.what() << "\nRun 'ferrowind-cli --help' for usage.\n";
        PrintError(err);
        return kExitUsage;
    }
    if (publish->parsed())
        return RunPublish(o);
    return RunVerify(verifyDir, verifyCodepage, verifyComplete);
}
