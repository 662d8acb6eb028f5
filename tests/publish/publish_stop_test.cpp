// A publish asked to stop: no archive finished after the request, nothing half-written left
// under any name, and no app.xml, so neither folder looks like a release.

#include <atomic>
#include <functional>
#include <set>

#include "cli_texts.h"
#include "publish_fixture.h"

namespace {

using namespace publish_fixture;

std::set<std::string> NameSet(const std::string& dir)
{
    const auto names = Names(dir);
    return {names.begin(), names.end()};
}

TEST(PublishStop, NoArchiveIsFinishedAfterTheRequestAndNoAppXmlIsWritten)
{
    struct Case {
        const char* when;
        unsigned jobs;
        // Called with each progress; true when the stop is to be requested now.
        std::function<bool(const PublishProgress&)> stopAt;
    };
    const Case cases[] = {
        {"before the first archive", 1, [](const PublishProgress&) { return true; }},
        {"after the first file", 1, [](const PublishProgress& p) { return p.nFilesDone == 1; }},
        // pack.dat (5 MiB and more) is packed in blocks: stopped between two of them. (With
        // one job it is the first file done: the largest go first.)
        {"inside a file packed in blocks", 2,
         [](const PublishProgress& p) { return p.nBytesDone > 64 && p.nBytesDone < (5u << 20); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        Workspace w;
        MakeDirectories(w.tool + "/zip");
        w.Source("pack.dat", LargeContent());
        for (const char* name : {"a.exe", "b.dll", "c.txt"})
            w.Source(name, name);
        WriteFile(w.tool + "/test/old.zip", "old");
        std::atomic<bool> stop{false};
        PublishInputs inputs = w.Inputs();
        inputs.nJobs = c.jobs;
        inputs.strFullPackageDir = w.tool + "/zip";
        inputs.stopRequest = &stop;
        std::size_t doneAtStop = 0;
        const auto report = Publish(inputs, w.previous, [&](const PublishProgress& p) {
            if (!stop && c.stopAt(p)) {
                doneAtStop = p.nFilesDone;
                stop = true;
            }
        });

        ASSERT_TRUE(stop.load());
        EXPECT_FALSE(report.Succeeded());
        EXPECT_FALSE(report.ReleaseComplete());
        ASSERT_EQ(report.failures.size(), 1u) << SummaryText(report);
        EXPECT_EQ(report.failures[0].kind, FailureKind::StopRequested);
        // Only what was complete when the stop came, or being completed by another thread
        // at that moment; no file is reported half done.
        EXPECT_GE(report.files.size(), doneAtStop);
        EXPECT_LE(report.files.size(), doneAtStop + c.jobs - 1);
        if (c.jobs == 2) {
            EXPECT_FALSE(NameSet(w.tool + "/test").contains("pack.zip"));
        }
        std::set<std::string> finished;
        for (const auto& f : report.files) {
            EXPECT_TRUE(f.ok) << f.strFileName;
            finished.insert(f.strArchive);
        }
        EXPECT_EQ(NameSet(w.tool + "/test"), finished);
        EXPECT_EQ(NameSet(w.tool + "/product"), finished);
        EXPECT_TRUE(Names(w.tool + "/zip").empty()) << "no full package after a stop";
        EXPECT_TRUE(report.strPackage.empty());
    }
}

// Once both app.xml are written the release is whole: a stop then is not taken, and the
// package, which the next release's contents check reads, is written.
TEST(PublishStop, AStopOnceAppXmlIsWrittenIsNotTaken)
{
    Workspace w;
    MakeDirectories(w.tool + "/zip");
    const char* const names[] = {"a.exe", "b.dll", "c.txt"};
    for (const char* name : names)
        w.Source(name, name);
    std::atomic<bool> stop{false};
    PublishInputs inputs = w.Inputs();
    inputs.nJobs = 1;
    inputs.strFullPackageDir = w.tool + "/zip";
    inputs.stopRequest = &stop;
    const std::size_t archives = std::size(names);
    // Each file counts once, by its archive: the next call after the last archive's is the
    // package's first member.
    unsigned callsWithAll = 0;
    const auto report = Publish(inputs, w.previous, [&](const PublishProgress& p) {
        if (p.nFilesDone == archives && ++callsWithAll == 2)
            stop = true;
    });

    ASSERT_TRUE(stop.load());
    EXPECT_TRUE(report.Succeeded()) << SummaryText(report);
    for (const char* dir : {"/test", "/product"})
        EXPECT_TRUE(NameSet(w.tool + dir).contains("app.xml")) << dir;
    EXPECT_FALSE(report.strPackage.empty());
    EXPECT_EQ(Names(w.tool + "/zip").size(), 1u) << "the package alone, no temporary file";
}

// A stop asked for before the folders are cleared (the plan can take long: it reads every
// file the contents check needs) leaves both folders holding the release they held.
TEST(PublishStop, AStopBeforeTheFoldersAreClearedKeepsThem)
{
    Workspace w;
    w.Source("a.exe", "program");
    ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
    w.Source("a.exe", "program, rebuilt", 1462356000 + 60);
    const auto before = Snapshot(w.tmp.path());
    std::atomic<bool> stop{true};
    PublishInputs inputs = w.Inputs();
    inputs.stopRequest = &stop;
    const auto report = Publish(inputs, w.previous);

    EXPECT_FALSE(report.Succeeded());
    EXPECT_FALSE(report.ReleaseComplete());
    EXPECT_TRUE(report.StoppedUntouched());
    EXPECT_EQ(Snapshot(w.tmp.path()), before);
    EXPECT_EQ(PublishInterruptedText(report, false, "/w/test", "/w/product"),
              "interrupted before anything was changed: /w/test and /w/product hold what they held");
}

}  // namespace
