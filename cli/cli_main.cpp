// ferrowind-cli: the publish of the dialog, and a check of its output, for build servers.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "publish.h"
#include "release_manifest.h"
#include "verify_archive.h"

namespace {
using namespace ferrowind;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct PublishOptions {
    std::string toolDir;
    std::optional<std::string> source, test, product;
    std::optional<std::string> programName, minVersion, maxVersion;
    std::optional<std::string> testUrl, productUrl, codepage;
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

// The same inputs the dialog would read from its fields, with each given option
// replacing the field it stands for.
PublishInputs InputsFrom(const PublishOptions& o, const CReleaseManifest& previous)
{
    PublishInputs in;
    in.strToolDir = o.toolDir;
    in.strSourceDir = o.source.value_or(o.toolDir + "/source");
    in.strTestDir = o.test.value_or(o.toolDir + "/test");
    in.strProductDir = o.product.value_or(o.toolDir + "/product");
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
    return in;
}

int Refuse(const Refusal& r)
{
    std::cerr << "ferrowind-cli: refused: " << OptionOf(r.field) << " (" << FieldLabel(r.field)
              << ") " << RefusalText(r) << "\nnothing was changed\n";
    return kExitUsage;
}

int DryRun(const PublishInputs& in, const CReleaseManifest& previous)
{
    const SourceSelection selection = SelectSources(in);
    if (selection.refusal)
        return Refuse(*selection.refusal);
    for (const auto& name : selection.excluded)
        std::cout << "excluded " << name << '\n';
    std::size_t counts[3] = {};
    for (const auto& plan : PlanPublish(selection.files, previous)) {
        ++counts[static_cast<int>(plan.decision)];
        std::cout << DecisionWord(plan.decision) << ' ' << plan.file.m_strFileName << " (file "
                  << plan.file.m_strLastWriteTime;
        if (plan.decision != FileDecision::New)
            std::cout << ", previous " << (plan.strPreviousTime.empty() ? "none" : plan.strPreviousTime);
        std::cout << ")\n";
    }
    std::cout << counts[0] << " new, " << counts[1] << " changed, " << counts[2] << " unchanged";
    if (!selection.excluded.empty())
        std::cout << ", " << selection.excluded.size() << " excluded";
    std::cout << " (dry run)\n";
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
        std::fprintf(stdout, "\r[%s] %zu/%zu files, %.1f/%.1f MB", bar.c_str(), p.nFilesDone, p.nFilesTotal,
                     double(p.nBytesDone) / 1e6, double(p.nBytesTotal) / 1e6);
        std::fflush(stdout);
        m_drawn = true;
    }
    void Clear()
    {
        if (m_drawn)
            std::fputs("\r\033[K", stdout);
        m_drawn = false;
    }

private:
    bool m_enabled;
    bool m_drawn = false;
    int m_lastPermille = -1;
};

int RunPublish(const PublishOptions& o)
{
    const CReleaseManifest previous = LoadAppXml(o.toolDir + "/app.xml");
    const PublishInputs in = InputsFrom(o, previous);
    if (o.dryRun)
        return DryRun(in, previous);

    ProgressBar bar(::isatty(STDOUT_FILENO) == 1);
    const PublishReport report = Publish(in, previous, [&bar](const PublishProgress& p) { bar.Draw(p); });
    bar.Clear();
    if (report.refusal)
        return Refuse(*report.refusal);

    for (const auto& line : report.failures)
        std::cout << "FAILED " << FailureText(line) << '\n';
    for (const auto& f : report.files) {
        if (f.ok)
            std::cout << DecisionWord(f.decision) << ' ' << f.strFileName << " -> " << f.strArchive << '\n';
        else
            std::cout << "FAILED " << FailureText(f.failure) << '\n';
    }
    std::cout << report.Summary() << '\n';
    if (!report.Succeeded()) {
        std::cout << report.FailureLines().size() << " failure(s): the publishing directories are incomplete\n";
        return kExitFailed;
    }
    return kExitOk;
}

int RunVerify(const std::string& dir)
{
    const auto problems = VerifyPublishingDirectory(dir);
    for (const auto& p : problems)
        std::cout << p << '\n';
    if (!problems.empty()) {
        std::cout << problems.size() << " problem(s) in " << dir << '\n';
        return kExitFailed;
    }
    std::cout << dir << ": ok\n";
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    // With TZ unset, glibc stats /etc/localtime on every mktime and tzset, four times per
    // packed file; naming that same file once spares the calls and changes no result.
    if (!std::getenv("TZ"))
        ::setenv("TZ", ":/etc/localtime", 0);
    CLI::App app{"Publishes a release for the application's updater: clears the test and product\n"
                 "directories, writes app.xml into each and packs every new or changed source file.",
                 "ferrowind-cli"};
    app.set_version_flag("--version", std::string("ferrowind-cli ") + FERROWIND_VERSION);
    app.require_subcommand(1);

    PublishOptions o;
    std::error_code ec;
    o.toolDir = std::filesystem::current_path(ec).string();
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

    std::string verifyDir;
    auto* verify = app.add_subcommand("verify", "check the archives and app.xml of a publishing directory");
    verify->add_option("DIR", verifyDir, "publishing directory")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)  // --help, --version
            return app.exit(e);
        std::cerr << "ferrowind-cli: " << e.what() << "\nRun 'ferrowind-cli --help' for usage.\n";
        return kExitUsage;
    }
    if (publish->parsed())
        return RunPublish(o);
    return RunVerify(verifyDir);
}
