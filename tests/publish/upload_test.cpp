#include <gtest/gtest.h>

#include <string>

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
    const auto report = Upload(w.tool + "/test", server, {}, [&](const UploadFile& f) {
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
    const auto again = Upload(w.tool + "/test", server);
    EXPECT_TRUE(again.Succeeded());
    EXPECT_EQ(again.Count(UploadAction::Skipped), 3u);  // both archives, and the kept copy
    EXPECT_EQ(ReadFile(server + "/app.xml"), kept);
    EXPECT_EQ(ReadFile(server + "/app.xml.previous"), "<Tidewater/>");
}

}  // namespace
