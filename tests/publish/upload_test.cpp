#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "publish_fixture.h"
#include "upload.h"

namespace {

using namespace publish_fixture;
using ferrowind::Upload;
using ferrowind::UploadAction;
using ferrowind::UploadFailureKind;
using ferrowind::UploadFile;

// The folder checked again before app.xml goes: one another publish began writing into
// meanwhile (a temporary file of its own there) must not become the server's release, though
// every archive went in.
TEST(Upload, AFolderThatChangesBeforeAppXmlKeepsTheServersRelease)
{
    Workspace w;
    w.Source("a.exe", "program");
    w.Source("b.dll", "library");
    ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
    const std::string server = w.tool + "/server";
    MakeDirectories(server);
    WriteFile(server + "/app.xml", "<Tidewater/>");
    const std::string manifest = w.tool + "/test/app.xml";
    const std::string kept = ReadFile(manifest);
    const std::string unfinished = w.tool + "/test/~ferrowind-1-0.tmp";

    int archives = 0;
    const auto report = Upload(w.tool + "/test", server, false, FERROWIND_ENTRY_CODEPAGE, [&](const UploadFile& f) {
        if (f.strName.ends_with(".zip") && ++archives == 2)
            WriteFile(unfinished, "half an archive");
    });
    EXPECT_FALSE(report.Succeeded());
    EXPECT_EQ(report.Count(UploadAction::Copied), 3u);  // both archives, and the kept copy
    ASSERT_EQ(report.manifests.size(), 2u);  // app.xml.previous kept first, then app.xml refused
    EXPECT_EQ(report.manifests[1].strName, "app.xml");
    ASSERT_TRUE(report.manifests[1].failure);
    EXPECT_EQ(report.manifests[1].failure->kind, UploadFailureKind::FolderChanged);
    EXPECT_EQ(ReadFile(server + "/app.xml"), "<Tidewater/>");

    // Gone again, the same upload completes the server's release, copying only what is missing.
    ferrowind::platform::RemoveFile(unfinished);
    const auto again = Upload(w.tool + "/test", server, false);
    EXPECT_TRUE(again.Succeeded());
    EXPECT_EQ(again.Count(UploadAction::Skipped), 3u);  // both archives, and the kept copy
    EXPECT_EQ(ReadFile(server + "/app.xml"), kept);
    EXPECT_EQ(ReadFile(server + "/app.xml.previous"), "<Tidewater/>");
}

// Stopped at any point before app.xml is placed, the server keeps the release it had: the
// file in hand fails as stopped, no later one is tried, and no temporary file is left.
TEST(Upload, AStopBeforeAppXmlKeepsTheServersRelease)
{
    const struct {
        const char* when;
        int stopAfter;  // files finished before the stop is asked for
        std::vector<std::string> placed;
        std::string stoppedAt;
    } cases[] = {
        {"before the first archive", 0, {}, "a.zip"},
        {"after the first archive", 1, {"a.zip"}, "b.zip"},
        {"after every archive", 2, {"a.zip", "b.zip"}, "app.xml.previous"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        Workspace w;
        w.Source("a.exe", "program");
        w.Source("b.dll", "library");
        ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
        const std::string server = w.tool + "/server";
        MakeDirectories(server);
        WriteFile(server + "/app.xml", "<Tidewater/>");

        std::atomic<bool> stop{c.stopAfter == 0};
        int finished = 0;
        std::vector<std::string> seen;
        const auto report = Upload(
            w.tool + "/test", server, false, FERROWIND_ENTRY_CODEPAGE,
            [&](const UploadFile& f) {
                seen.push_back(f.strName);
                if (++finished == c.stopAfter)
                    stop = true;
            },
            &stop);
        EXPECT_FALSE(report.Succeeded());
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.stoppedAt) << "no file is tried after the stop";
        const UploadFile& last = c.stoppedAt.ends_with(".zip") ? report.archives.back() : report.manifests.back();
        ASSERT_TRUE(last.failure);
        EXPECT_EQ(last.failure->kind, UploadFailureKind::Stopped);
        EXPECT_EQ(ReadFile(server + "/app.xml"), "<Tidewater/>");
        std::set<std::string> expected(c.placed.begin(), c.placed.end());
        expected.insert({"app.xml", "ferrowind.lock"});
        const auto names = Names(server);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected) << "no temporary file, no app.xml.previous";
    }
}

}  // namespace
