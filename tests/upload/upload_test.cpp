#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "publish_fixture.h"
#include "release_manifest.h"
#include "sys.h"
#include "temporary_names.h"
#include "upload.h"

namespace {

using namespace publish_fixture;
using ferrowind::Upload;
using ferrowind::UploadAction;
using ferrowind::UploadFailureKind;
using ferrowind::UploadFile;
using ferrowind::UploadRefusalKind;
using ferrowind::UploadReport;
using ferrowind::UploadRequest;

constexpr long long kBuildTime = 1462356000;  // 2016-05-04 10:00:00 UTC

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

// Release 1 (a.exe, b.dll) uploaded into `server` from its product folder, then release 2 with
// b.dll rebuilt published: a delta whose folders hold b.zip alone, so the server's a.zip is
// the one its clients get. `staleA` is an a.zip of a build a day before release 1's.
struct TwoReleases {
    Workspace w;
    std::string server = w.tmp / "server";
    std::string product = w.tool + "/product";
    std::string staleA;

    TwoReleases()
    {
        w.Source("a.exe", "program", kBuildTime - 86400);
        EXPECT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
        staleA = ReadFile(product + "/a.zip");
        w.Source("a.exe", "program", kBuildTime);
        w.Source("b.dll", "library", kBuildTime);
        EXPECT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
        MakeDirectories(server);
        EXPECT_TRUE(Upload(product, server).Succeeded());
        const CReleaseManifest first = LoadAppXml(product + "/app.xml");
        w.Source("b.dll", "library, rebuilt", kBuildTime + 60);
        PublishInputs next = w.Inputs();
        next.fields.strMaxVer = "3.0";
        EXPECT_TRUE(Publish(next, first).Succeeded());
        EXPECT_EQ(Names(product), (std::vector<std::string>{"app.xml", "b.zip", "ferrowind.lock"}));
    }
};

// A byte in the middle of an archive changed: its data no longer inflates to its CRC.
std::string Damaged(std::string archive)
{
    archive[archive.size() / 2] = static_cast<char>(archive[archive.size() / 2] ^ 0x55);
    return archive;
}

// The server's copy of an archive the delta does not carry is checked before anything is
// copied: a wrong one refuses the upload and the server keeps its whole release; one the
// folder holds is copied again over it.
TEST(Upload, AWrongCopyAtTheServerIsRefusedOrMendedBeforeAppXmlGoes)
{
    const struct {
        const char* what;
        const char* archive;  // the server's copy made wrong
        bool stale;           // an older build; else damaged
        bool mended;          // the folder holds it
    } cases[] = {
        {"a stale a.zip, which only the server holds", "a.zip", true, false},
        {"a damaged a.zip, which only the server holds", "a.zip", false, false},
        {"a damaged b.zip, which the folder holds", "b.zip", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TwoReleases r;
        const std::string target = r.server + "/" + c.archive;
        WriteFile(target, c.stale ? r.staleA : Damaged(ReadFile(target)));
        const auto before = Snapshot(r.w.tmp.path());
        const UploadReport report = Upload(r.product, r.server);
        if (c.mended) {
            EXPECT_TRUE(report.Succeeded());
            EXPECT_EQ(ReadFile(target), ReadFile(r.product + "/" + c.archive));
            EXPECT_EQ(ReadFile(r.server + "/app.xml"), ReadFile(r.product + "/app.xml"));
            EXPECT_TRUE(VerifyPublishingDirectory(r.server, {FERROWIND_ENTRY_CODEPAGE, true}).Ok());
            continue;
        }
        EXPECT_FALSE(report.Succeeded());
        ASSERT_EQ(report.refusals.size(), 1u);
        EXPECT_EQ(report.refusals[0].kind, UploadRefusalKind::DestCopyWrong);
        EXPECT_EQ(report.refusals[0].names, std::vector<std::string>{c.archive});
        ASSERT_FALSE(report.refusals[0].problems.empty());
        EXPECT_EQ(report.refusals[0].problems[0].strPath, InSystemSeparators(target));
        if (c.stale) {
            EXPECT_EQ(report.refusals[0].problems[0].kind, VerifyFindingKind::OlderBuild);
        }
        // Nothing anywhere was touched: the server's release is still the first, whole.
        EXPECT_EQ(Snapshot(r.w.tmp.path()), before);
    }
}

// The test folder uploaded onto the product server folder would send every product client to
// the test channel; a deliberate change of address is asked for.
TEST(Upload, ADestinationOfAnotherAddressIsRefusedUnlessTheChangeIsAskedFor)
{
    TwoReleases r;
    const std::string productUrl = LoadAppXml(r.server + "/app.xml").m_arrUrl.at(0);
    const std::string testUrl = LoadAppXml(r.w.tool + "/test/app.xml").m_arrUrl.at(0);
    ASSERT_NE(productUrl, testUrl);
    const auto before = Snapshot(r.w.tmp.path());
    const UploadReport refused = Upload(r.w.tool + "/test", r.server);
    ASSERT_EQ(refused.refusals.size(), 1u);
    EXPECT_EQ(refused.refusals[0].kind, UploadRefusalKind::OtherAddress);
    EXPECT_EQ(refused.refusals[0].names, (std::vector<std::string>{productUrl, testUrl}));
    EXPECT_EQ(Snapshot(r.w.tmp.path()), before);

    UploadRequest change;
    change.newAddress = true;
    EXPECT_TRUE(Upload(r.w.tool + "/test", r.server, change).Succeeded());
    EXPECT_EQ(LoadAppXml(r.server + "/app.xml").m_arrUrl, std::vector<std::string>{testUrl});
}

// A name in app.xml is a file name of the folder: one that would reach elsewhere is refused
// before anything is read through it or written.
TEST(Upload, ArchiveNamesThatAreNoPlainFileNamesAreRefused)
{
    for (const std::string name : {"../x.zip", "sub/x.zip", "..\\x.zip", "C:x.zip", "nul.zip", "..", "x.zip."}) {
        SCOPED_TRACE(name);
        Workspace w;
        w.Source("a.exe", "program");
        w.Source("b.dll", "library");
        ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
        const std::string folder = w.tool + "/product";
        std::string manifest = ReadFile(folder + "/app.xml");
        const auto at = manifest.find(">b.zip</zipfile>");
        ASSERT_NE(at, std::string::npos) << manifest;
        manifest.replace(at + 1, 5, name);
        WriteFile(folder + "/app.xml", manifest);
        // What the name would reach, were it joined to a folder.
        WriteFile(w.tool + "/x.zip", ReadFile(folder + "/b.zip"));
        MakeDirectories(folder + "/sub");
        WriteFile(folder + "/sub/x.zip", ReadFile(folder + "/b.zip"));
        const std::string server = w.tmp / "server";
        MakeDirectories(server);
        const auto before = Snapshot(w.tmp.path());

        const UploadReport report = Upload(folder, server);
        ASSERT_EQ(report.refusals.size(), 1u);
        EXPECT_EQ(report.refusals[0].kind, UploadRefusalKind::UnusableNames);
        EXPECT_EQ(report.refusals[0].names, std::vector<std::string>{name});
        EXPECT_EQ(Snapshot(w.tmp.path()), before);
    }
}

// A temporary an upload left when it was stopped is removed by the next one into the same
// folder, when its process has ended; one of a running process, and any other name, stays.
TEST(Upload, LeftoverTemporariesOfEndedUploadsAreRemoved)
{
    // No process has this id on either system: above Linux's highest, and not a Windows id.
    const std::string ended = "~ferrowind-2147483644-upload-0.tmp";
    const std::string running = "~ferrowind-" + std::to_string(ferrowind::platform::ProcessId()) + "-upload-7.tmp";
    const struct {
        const char* what;
        std::string name;
        bool removed;
        std::optional<VerifyFindingKind> note;  // verify's of the server after the upload
    } cases[] = {
        {"of an ended process", ended, true, std::nullopt},
        {"of this process, which runs", running, false, VerifyFindingKind::LeftoverUploadTemporary},
        {"a name that is not exactly one", ended + ".kept", false, std::nullopt},
        {"a publish's temporary", "~ferrowind-2147483644-package-0.tmp", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace w;
        w.Source("a.exe", "program");
        ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
        const std::string server = w.tmp / "server";
        MakeDirectories(server);
        WriteFile(server + "/" + c.name, "half an archive");

        UploadRequest dryRun;
        dryRun.dryRun = true;
        const UploadReport looked = Upload(w.tool + "/product", server, dryRun);
        EXPECT_EQ(looked.removedTemporaries, c.removed ? std::vector<std::string>{c.name} : std::vector<std::string>{});
        EXPECT_EQ(ReadFile(server + "/" + c.name), "half an archive");

        const UploadReport report = Upload(w.tool + "/product", server);
        EXPECT_EQ(report.removedTemporaries, looked.removedTemporaries);
        const auto names = Names(server);
        EXPECT_EQ(std::count(names.begin(), names.end(), c.name), c.removed ? 0 : 1);
        std::vector<VerifyFindingKind> notes;
        for (const auto& n : report.dest.notes)
            notes.push_back(n.kind);
        EXPECT_EQ(notes, c.note ? std::vector<VerifyFindingKind>{*c.note} : std::vector<VerifyFindingKind>{});
        // A publish's temporary still means a folder some publish did not finish.
        const bool publishLeftover = !c.removed && !c.note && IsTemporaryName(c.name);
        EXPECT_EQ(report.Succeeded(), !publishLeftover);
    }
}

// The upload takes its tool directory's lock whether or not the lock file is there yet, and
// is refused rather than go on without it when something else stands in its place.
TEST(Upload, TheToolDirectorysLockIsTakenWhateverIsLeftOfIt)
{
    const struct {
        const char* what;
        bool appXml;       // the tool directory holds app.xml (else ferrowind.ini)
        bool folderInPlace;  // a folder under the lock file's name
    } cases[] = {
        {"no lock file, app.xml", true, false},
        {"no lock file, ferrowind.ini alone", false, false},
        {"a folder in the lock file's place", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace w;
        w.Source("a.exe", "program");
        ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
        const std::string lockPath = w.tool + "/" + std::string(kLockFileName);
        ASSERT_TRUE(platform::RemoveFile(lockPath));
        if (!c.appXml) {
            ASSERT_TRUE(platform::RemoveFile(w.tool + "/app.xml"));
            WriteFile(w.tool + "/ferrowind.ini", "; settings\n");
        }
        if (c.folderInPlace)
            MakeDirectories(lockPath);
        const std::string server = w.tmp / "server";
        MakeDirectories(server);
        const auto before = Snapshot(w.tmp.path());

        std::optional<platform::FileLock::Outcome> during;
        const UploadReport report = Upload(w.tool + "/product", server, {}, [&](const UploadFile&) {
            std::optional<platform::FileLock> other;
            if (!during)
                during = platform::FileLock::Take(lockPath, other);
        });
        if (c.folderInPlace) {
            ASSERT_EQ(report.refusals.size(), 1u);
            EXPECT_EQ(report.refusals[0].kind, UploadRefusalKind::LockNotTaken);
            EXPECT_EQ(report.refusals[0].names.at(0), InSystemSeparators(lockPath));
            EXPECT_EQ(Snapshot(w.tmp.path()), before);
            continue;
        }
        EXPECT_TRUE(report.Succeeded());
        // A publish of the tool directory meanwhile would have found it held.
        EXPECT_EQ(during, platform::FileLock::Outcome::Busy);
    }
}

// A folder an upload wrote to holds the clients' archives: a publish into it, which empties
// its folders first, is refused before anything is touched, until its user clears the mark.
TEST(Upload, APublishIntoAServerFolderIsRefused)
{
    TwoReleases r;
    // The second upload keeps the first app.xml as app.xml.previous.
    ASSERT_TRUE(Upload(r.product, r.server).Succeeded());
    const std::string mark = r.server + "/" + std::string(kServerMarkName);
    ASSERT_NE(ReadFile(mark).find("delete this file"), std::string::npos);
    const VerifyReport verified = VerifyPublishingDirectory(r.server, {FERROWIND_ENTRY_CODEPAGE, true});
    EXPECT_TRUE(verified.Ok());
    EXPECT_TRUE(verified.notes.empty()) << "the mark is no finding";

    const struct {
        const char* what;
        PublishField field;
        std::vector<std::string> removed;  // of the server's files, before the publish
        std::string sign;                  // what the refusal names; empty: the publish goes ahead
    } cases[] = {
        {"the product folder", PublishField::ProductDir, {}, mark},
        {"the test folder", PublishField::TestDir, {}, mark},
        {"the mark gone, app.xml.previous left", PublishField::ProductDir, {std::string(kServerMarkName)},
         r.server + "/app.xml.previous"},
        {"both cleared by hand", PublishField::ProductDir,
         {std::string(kServerMarkName), "app.xml.previous"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& name : c.removed)
            platform::RemoveFile(r.server + "/" + name);
        PublishInputs in = r.w.Inputs();
        (c.field == PublishField::TestDir ? in.strTestDir : in.strProductDir) = r.server;
        const auto before = Snapshot(r.w.tmp.path());
        const PublishReport report = Publish(in, r.w.previous);
        if (c.sign.empty()) {
            EXPECT_TRUE(report.Succeeded());
            continue;
        }
        ASSERT_EQ(report.refusals.size(), 1u);
        EXPECT_EQ(report.refusals[0].kind, RefusalKind::ServerFolder);
        EXPECT_EQ(report.refusals[0].field, c.field);
        ASSERT_EQ(report.refusals[0].names.size(), 2u);
        EXPECT_EQ(InSystemSeparators(report.refusals[0].names[1]), InSystemSeparators(c.sign));
        EXPECT_EQ(Snapshot(r.w.tmp.path()), before);
    }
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
        UploadRequest request;
        request.stopRequest = &stop;
        const auto report = Upload(
            w.tool + "/test", server, request,
            [&](const UploadFile& f) {
                seen.push_back(f.strName);
                if (++finished == c.stopAfter)
                    stop = true;
            });
        EXPECT_FALSE(report.Succeeded());
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.stoppedAt) << "no file is tried after the stop";
        const UploadFile& last = c.stoppedAt.ends_with(".zip") ? report.archives.back() : report.manifests.back();
        ASSERT_TRUE(last.failure);
        EXPECT_EQ(last.failure->kind, UploadFailureKind::Stopped);
        EXPECT_EQ(ReadFile(server + "/app.xml"), "<Tidewater/>");
        std::set<std::string> expected(c.placed.begin(), c.placed.end());
        expected.insert({"app.xml", std::string(kServerMarkName)});  // its mark is its lock: no lock file
        const auto names = Names(server);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected) << "no temporary file, no app.xml.previous";
    }
}

}  // namespace
