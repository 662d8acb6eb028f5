/*
 * Runs whole publishes inside a temporary workspace, and checks on their own the parts that decide
 * what a publish does: which files are new or changed, what is refused, how exclusion patterns are
 * read, whose lock is taken. A typical test lays down sources, takes Inputs() from the workspace,
 * alters a field or two, calls Publish and compares the report with the folders on disk. The rule
 * behind the refusal tests is that a refused run changes no file, shown by a Snapshot of the
 * temporary tree before and after. The callbacks serve two ends: they record what a run tells its
 * caller, and they break something at a known moment of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "cli_texts.h"
#include "promote.h"
#include "publish_fixture.h"
#include "publish_lock.h"
#include "verify_archive.h"
#include "exclude_patterns.h"
#include "file_name_rules.h"
#include "text_decoding.h"
#include "sys.h"

using namespace ferrowind;
using namespace testing_folders;
using namespace publish_fixture;

namespace {

// Builds names and contents of an exact byte length. The text itself may be several bytes long:
// Repeated("中", 85) is 85 characters but 255 bytes in UTF-8. Zero times gives an empty string.
std::string Repeated(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

}  // namespace

// A file pairs with a previous entry by its name with the last extension replaced by .zip, letter
// case included: my.app.exe looks for my.app.zip and README for README.zip, while Tool.exe does
// not find tool.zip and is New however late its time. Times matter only once a pair is found.
TEST(PlanPublish, DecisionTable)
{
    // The previous release's time in many of the rows. Only a strictly later file counts as
    // changed: 10:00:01 is Changed, 10:00:00 and 09:59:59 are Unchanged.
    const std::string t = "2016-05-04 10:00:00";
    struct Case {
        const char* what;
        CLocalFileInfo file;
        std::vector<CZipFileInfo> previous;
        FileDecision expected;
    };
    // Where either time cannot be read as a date, the pair stays Unchanged. In the row with two
    // tool.zip entries the first, 11:00:00, is later than the file's 10:00:00 and gives Unchanged;
    // had the second, 09:00:00, been used, the file would be Changed.
    const Case cases[] = {
        {"no previous entries", File("tool.exe", t), {}, FileDecision::New},
        {"equal time", File("tool.exe", t), {{"tool.zip", t, "", ""}}, FileDecision::Unchanged},
        {"one second later", File("tool.exe", "2016-05-04 10:00:01"), {{"tool.zip", t, "", ""}}, FileDecision::Changed},
        {"one second earlier", File("tool.exe", "2016-05-04 09:59:59"), {{"tool.zip", t, "", ""}}, FileDecision::Unchanged},
        {"key case differs", File("Tool.exe", "2030-01-01 00:00:00"), {{"tool.zip", t, "", ""}}, FileDecision::New},
        {"last dot only", File("my.app.exe", "2030-01-01 00:00:00"), {{"my.app.zip", t, "", ""}}, FileDecision::Changed},
        {"no createtime", File("tool.exe", "2030-01-01 00:00:00"), {{"tool.zip", "", "", ""}}, FileDecision::Unchanged},
        {"createtime not a date", File("tool.exe", "2030-01-01 00:00:00"), {{"tool.zip", "soon", "", ""}}, FileDecision::Unchanged},
        {"file time invalid", File("tool.exe", "Invalid DateTime"), {{"tool.zip", t, "", ""}}, FileDecision::Unchanged},
        {"first entry of a key decides", File("tool.exe", t),
         {{"tool.zip", "2016-05-04 11:00:00", "", ""}, {"tool.zip", "2016-05-04 09:00:00", "", ""}}, FileDecision::Unchanged},
        {"name without a dot pairs with its own archive", File("README", "2030-01-01 00:00:00"),
         {{"README.zip", t, "", ""}}, FileDecision::Changed},
        {"other files do not pair", File("a.exe", t), {{"b.zip", "1999-01-01 00:00:00", "", ""}}, FileDecision::New},
    };
    for (const auto& c : cases) {
        const auto plans = PlanPublish({c.file}, Previous(c.previous));
        // ASSERT rather than EXPECT, since the next line reads plans[0].
        ASSERT_EQ(plans.size(), 1u);
        EXPECT_EQ(plans[0].decision, c.expected) << c.what;
    }
}

TEST(Publish, RefusalsNameTheFieldAndTouchNothing)
{
    Workspace w;
    w.Source("a.exe", "a");
    // Both folders already hold something, so a refusal found only after clearing had begun would
    // show as a difference in the snapshot.
    WriteFile(w.tool + "/test/old.zip", "old");
    WriteFile(w.tool + "/product/old.zip", "old");
    MakeDirectories(w.tool + "/test/sub");
    // The row that puts the test folder inside the product folder uses this one. It has to exist,
    // or the row could be refused for a missing folder and say nothing about nesting.
    MakeDirectories(w.tool + "/product/sub");

    struct Case {
        const char* what;
        // The workspace comes in as an argument because the lambdas capture nothing, which is what
        // lets them convert to a plain function pointer.
        void (*change)(PublishInputs&, const Workspace&);
        PublishField field;
        std::optional<RefusalKind> kind = std::nullopt;  // none: any kind
    };
    // Several rows spell a folder in another way, such as "/test/" with a closing separator or
    // "/source/../source", so comparing the strings would not find the clash. Where two folders
    // clash, the field says which of them is blamed: the product folder if it equals the test
    // folder or the source, the test folder if it lies inside the product folder.
    const Case cases[] = {
        {"empty source", [](PublishInputs& in, const Workspace&) { in.strSourceDir.clear(); }, PublishField::SourceDir},
        {"empty test", [](PublishInputs& in, const Workspace&) { in.strTestDir.clear(); }, PublishField::TestDir},
        {"empty product", [](PublishInputs& in, const Workspace&) { in.strProductDir.clear(); }, PublishField::ProductDir},
        {"missing test", [](PublishInputs& in, const Workspace& w) { in.strTestDir = w.tool + "/nope"; }, PublishField::TestDir},
        {"product is a file", [](PublishInputs& in, const Workspace& w) { in.strProductDir = w.tool + "/app.xml"; },
         PublishField::ProductDir},
        {"same directory", [](PublishInputs& in, const Workspace& w) { in.strProductDir = w.tool + "/test/"; },
         PublishField::ProductDir},
        {"test holds the source", [](PublishInputs& in, const Workspace& w) { in.strTestDir = w.tool; }, PublishField::TestDir},
        {"product is the source", [](PublishInputs& in, const Workspace& w) { in.strProductDir = w.tool + "/source/../source"; },
         PublishField::ProductDir},
        {"missing source", [](PublishInputs& in, const Workspace& w) { in.strSourceDir = w.tool + "/relase"; },
         PublishField::SourceDir},
        {"source is a file", [](PublishInputs& in, const Workspace& w) { in.strSourceDir = w.tool + "/app.xml"; },
         PublishField::SourceDir},
        {"test inside product", [](PublishInputs& in, const Workspace& w) { in.strTestDir = w.tool + "/product/sub"; },
         PublishField::TestDir},
        {"test holds the previous app.xml",
         [](PublishInputs& in, const Workspace& w) {
             // Test folder and tool directory become one path, so clearing the first would clear
             // the tool directory's own files as well.
             in.strTestDir = w.tool + "/test";
             in.strToolDir = w.tool + "/test";
         },
         PublishField::TestDir},
        // Its app.xml, ferrowind.ini and lock file would be shipped as the program's files.
        {"source is the tool directory", [](PublishInputs& in, const Workspace& w) { in.strSourceDir = w.tool; },
         PublishField::SourceDir, RefusalKind::SourceIsToolDirectory},
        {"source is the tool directory, spelled otherwise",
         [](PublishInputs& in, const Workspace& w) { in.strSourceDir = w.tool + "/test/../"; }, PublishField::SourceDir,
         RefusalKind::SourceIsToolDirectory},
    };
    // Taken once, before the loop: each row is held against the same first state, so a change left
    // behind by one row also fails the rows after it.
    const auto before = Snapshot(w.tmp.path());
    for (const auto& c : cases) {
        // Fresh inputs for each row, so that one row's change does not reach the next.
        PublishInputs in = w.Inputs();
        c.change(in, w);
        const auto report = Publish(in, w.previous);
        ASSERT_FALSE(report.refusals.empty()) << c.what;
        // Only the first refusal is compared, as one change may bring about several.
        EXPECT_EQ(report.refusals[0].field, c.field) << c.what << ": " << RefusalText(report.refusals[0]);
        if (c.kind) {
            EXPECT_EQ(report.refusals[0].kind, *c.kind) << c.what << ": " << RefusalText(report.refusals[0]);
        }
        EXPECT_FALSE(report.Succeeded());
        EXPECT_EQ(Snapshot(w.tmp.path()), before) << c.what;
    }

    w.Source("a.pdb", "symbols");  // a.exe and a.pdb would share a.zip
    // The added source changes the tree, so the earlier snapshot no longer serves.
    const auto withDuplicate = Snapshot(w.tmp.path());
    const auto report = Publish(w.Inputs(), w.previous);
    ASSERT_FALSE(report.refusals.empty());
    EXPECT_EQ(report.refusals[0].field, PublishField::SourceDir);
    EXPECT_NE(RefusalText(report.refusals[0]).find("a.zip"), std::string::npos) << RefusalText(report.refusals[0]);
    EXPECT_EQ(Snapshot(w.tmp.path()), withDuplicate);
}

TEST(Publish, ClearsPacksCopiesAndRepeatsIdentically)
{
    Workspace w;
    // The contents differ in kind on purpose: a long run of one letter, an empty file, a name that
    // claims to be compressed and is not, and one large file. Each must come out as an archive
    // that can be read back.
    w.Source("a.exe", std::string(100000, 'a'));
    w.Source("b.dll", "unchanged since the last release");
    w.Source("sys.ini", "[x]\r\ny=1\r\n");
    w.Source("README", "");
    w.Source("data.gz", "not really gzip");
    w.Source("pack.dat", LargeContent());
    // b.zip's entry is not older than b.dll, which therefore stays out of the release. sys.zip's
    // is an hour earlier, so sys.ini counts as changed. The other four sources have no entry and
    // are new, which makes 1 + 4 = 5 archives.
    w.previous.m_arrZipFile = {{"b.zip", "2016-05-04 10:00:00", "", ""}, {"sys.zip", "2016-05-04 09:00:00", "", ""}};
    // Earlier content of both folders: a nested read-only file, a hidden file.
    for (const auto* dir : {"/test", "/product"}) {
        WriteFile(w.tool + dir + "/old/deep/x.zip", "x");
        // Clearing a folder has to cope with a read-only file below it, at a depth of two folders.
        ferrowind::test::SetReadOnly(w.tool + dir + "/old/deep/x.zip", true);
        WriteFile(w.tool + dir + "/.hidden", "h");
    }
    WriteFile(w.tmp / "outside/keep.txt", "keep");

    const auto report = Publish(w.Inputs(), w.previous);

    ASSERT_TRUE(report.refusals.empty()) << RefusalText(report.refusals[0]);
    EXPECT_TRUE(report.Succeeded());
    EXPECT_EQ(SummaryText(report), "5 archives, 1 unchanged, 0 failed, contents not checked (no "
                                   "full-package folder)");
    // In byte order, capitals first, since the lists are compared whole. Equality also shows that
    // the old folder is gone and that no b.zip was written for the unchanged b.dll.
    const std::vector<std::string> expected = {"README.zip", "a.zip", "app.xml", "data.zip", "pack.zip", "sys.zip"};
    EXPECT_EQ(Names(w.tool + "/test"), expected);
    EXPECT_EQ(Names(w.tool + "/product"), expected);
    EXPECT_EQ(ReadFile(w.tmp / "outside/keep.txt"), "keep");
    // The archives must be byte for byte the same in both folders. app.xml is left out here
    // because its two copies differ in their URL, which is checked below.
    for (const auto& name : expected) {
        if (name != "app.xml") {
            EXPECT_EQ(ReadFile(w.tool + "/test/" + name), ReadFile(w.tool + "/product/" + name)) << name;
        }
    }
    std::string testXml = ReadFile(w.tool + "/test/app.xml");
    const std::string productXml = ReadFile(w.tool + "/product/app.xml");
    EXPECT_NE(testXml.find("<url>" + TestBaseUrl() + "</url>"), std::string::npos);
    // Replaces the first occurrence only, so a second one in the test manifest would show up as a
    // difference.
    testXml.replace(testXml.find(TestBaseUrl()), TestBaseUrl().size(), ProductBaseUrl());
    EXPECT_EQ(testXml, productXml) << "the two manifests differ only in their URL";
    EXPECT_NE(productXml.find("<app wait=\"\">helper.exe</app>"), std::string::npos);
    ExpectReadableByPython(w.tool + "/test");

    const auto first = Snapshot(w.tool + "/test");
    // One job and sixteen must give the same bytes: neither the order in which files finish nor
    // the number of threads may show in the archives or the manifest.
    for (const unsigned jobs : {1u, 16u}) {
        // Reading may have moved the sources' access times, which the archives record (under
        // wine the host's file system does not keep them); each run reads the same.
        for (const auto* name : {"a.exe", "b.dll", "sys.ini", "README", "data.gz", "pack.dat"})
            SetMtime(w.tool + "/source/" + name, 1462356000);
        PublishInputs in = w.Inputs();
        in.nJobs = jobs;
        const auto again = Publish(in, w.previous);
        EXPECT_EQ(SummaryText(again), SummaryText(report));
        EXPECT_EQ(Snapshot(w.tool + "/test"), first) << "a publish on " << jobs << " jobs writes the same bytes";
    }
}

TEST(Publish, ProgressMovesDuringALargeFile)
{
    Workspace w;
    w.Source("pack.dat", LargeContent());
    w.Source("a.exe", "a");
    // The callback appends to a plain vector without a lock, so the test relies on Publish never
    // making two progress calls at the same time, whatever the number of jobs.
    std::vector<PublishProgress> seen;
    const auto report = Publish(w.Inputs(), w.previous, [&](const PublishProgress& p) { seen.push_back(p); });
    ASSERT_TRUE(report.Succeeded());
    ASSERT_FALSE(seen.empty());
    // The large file plus the single byte of a.exe. Each call must give this same total, the first
    // one included.
    const std::uint64_t total = LargeContent().size() + 1;
    EXPECT_EQ(seen.back().nBytesDone, total);
    EXPECT_EQ(seen.back().nFilesDone, 2u);
    // Counts the calls made while a file is still open. If bytes were added only when a file is
    // complete, none would fall between the start and the end of pack.dat, and a front end would
    // show a bar standing still.
    std::size_t during = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].nBytesTotal, total);
        if (i > 0) {
            EXPECT_GE(seen[i].nBytesDone, seen[i - 1].nBytesDone);
        }
        if (seen[i].nFilesDone < 2 && seen[i].nBytesDone > 1)  // more than a.exe: blocks of pack.dat
            ++during;
    }
    EXPECT_GE(during, 3u) << "the bar moves while the large file is being packed";
}

// The count and the bar are in source files and their bytes, each file once, whatever the run
// does with it: an archive, a package entry, or both; a stopped run ends at what was done.
TEST(Publish, ProgressCountsEachSourceFileOnce)
{
    struct Case {
        const char* what;
        bool package;
        bool unchanged;  // big.dat and mid.txt as the previous release has them
        bool stopAfterFirst;
        // An unchanged file is in the totals only if a package needs it. With one.exe alone
        // changed and no package, 1 file of 7 bytes is counted; with a package all three are read,
        // 5000 + 300 + 7 = 5307 bytes. A file that goes into both an archive and the package still
        // counts once, so the first two rows are equal.
        std::size_t filesDone, filesTotal;
        std::uint64_t bytesDone, bytesTotal;
    };
    // big.dat 5000 bytes, mid.txt 300, one.exe 7 (changed in every case).
    const Case cases[] = {
        {"all new, no package", false, false, false, 3, 3, 5307, 5307},
        {"all new, a package", true, false, false, 3, 3, 5307, 5307},
        {"one changed, no package", false, true, false, 1, 1, 7, 7},
        {"one changed, a package", true, true, false, 3, 3, 5307, 5307},
        {"all new, a package, stopped after the largest", true, false, true, 1, 3, 5000, 5307},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace w;
        MakeDirectories(w.tool + "/zip");
        w.Source("big.dat", Repeated("b", 5000));
        w.Source("mid.txt", Repeated("m", 300));
        w.Source("one.exe", "changed", 1462356100);
        if (c.unchanged)
            w.previous.m_arrZipFile = {{"big.zip", "2016-05-04 10:00:00", "", ""},
                                       {"mid.zip", "2016-05-04 10:00:00", "", ""}};
        // Publish gets only the address of this flag, so it has to outlive the run. It is atomic
        // because it is set in the callback while the run may be reading it.
        std::atomic<bool> stop{false};
        PublishInputs in = w.Inputs();
        in.nJobs = 1;  // largest first, one at a time
        if (c.package)
            in.strFullPackageDir = w.tool + "/zip";
        in.stopRequest = &stop;
        std::vector<PublishProgress> seen;
        // The stop is asked for inside the very call that counts the first file. With one job that
        // file is big.dat, so the run ends at 1 of 3 files and 5000 of 5307 bytes.
        const auto report = Publish(in, w.previous, [&](const PublishProgress& p) {
            seen.push_back(p);
            if (c.stopAfterFirst && p.nFilesDone == 1)
                stop = true;
        });
        // A stopped run must not pass for a complete release, even though the file it finished
        // went well.
        EXPECT_EQ(report.ReleaseComplete(), !c.stopAfterFirst) << SummaryText(report);
        ASSERT_FALSE(seen.empty());
        // The last call has to leave the display at its true end: the totals for a full run, the
        // work really done for a stopped one.
        const PublishProgress& last = seen.back();
        EXPECT_EQ(last.nFilesDone, c.filesDone);
        EXPECT_EQ(last.nFilesTotal, c.filesTotal);
        EXPECT_EQ(last.nBytesDone, c.bytesDone);
        EXPECT_EQ(last.nBytesTotal, c.bytesTotal);
        // Neither count may step back from one call to the next, and the number of files is fixed
        // from the first call on.
        for (std::size_t i = 1; i < seen.size(); ++i) {
            EXPECT_GE(seen[i].nFilesDone, seen[i - 1].nFilesDone);
            EXPECT_GE(seen[i].nBytesDone, seen[i - 1].nBytesDone);
            EXPECT_EQ(seen[i].nFilesTotal, c.filesTotal);
        }
    }
}

// A front end prints each file as it is finished, then the progress that counts it.
TEST(Publish, EachFileIsToldOnceAsItIsFinished)
{
    Workspace w;
    w.Source("pack.dat", LargeContent());
    w.Source("a.exe", "a");
    w.Source("b.dll", "b");
    std::vector<std::string> told;
    std::vector<std::size_t> countedAfter;  // nFilesDone of the progress call after each file
    // True from a file's own call until the progress call that follows it. Both callbacks use it
    // without a lock, so they must not overlap even though two jobs are packing.
    bool fileJustTold = false;
    PublishInputs inputs = w.Inputs();
    inputs.nJobs = 2;
    const auto report = Publish(
        inputs, w.previous,
        [&](const PublishProgress& p) {
            // Progress calls also come while a file is being packed. Only the one directly after a
            // finished file is recorded, so three files give exactly 1, 2, 3.
            if (fileJustTold)
                countedAfter.push_back(p.nFilesDone);
            fileJustTold = false;
        },
        [&](const FileResult& f) {
            EXPECT_FALSE(fileJustTold) << "two files without a progress call between them";
            EXPECT_TRUE(f.ok) << f.strFileName;
            EXPECT_TRUE(std::filesystem::exists(w.tool + "/product/" + f.strArchive)) << "told before it was in place";
            told.push_back(f.strFileName);
            fileJustTold = true;
        });
    ASSERT_TRUE(report.Succeeded()) << SummaryText(report);
    EXPECT_EQ(countedAfter, (std::vector<std::size_t>{1, 2, 3}));
    // With two jobs the order of finishing is not fixed, so the names are sorted before they are
    // compared.
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, (std::vector<std::string>{"a.exe", "b.dll", "pack.dat"}));
}

TEST(Publish, UnchangedReleaseLeavesOnlyTheManifests)
{
    Workspace w;
    w.Source("a.exe", "a");
    // The entry's time is not earlier than the source's, so nothing is packed. Both folders still
    // get their app.xml, because the manifest describes the release and not just the archives
    // lying beside it.
    w.previous.m_arrZipFile = {{"a.zip", "2016-05-04 10:00:00", "", ""}};
    const auto report = Publish(w.Inputs(), w.previous);
    // With an unchanged file and no full-package folder, the summary adds that contents were not
    // checked: the decision rests on the time alone.
    EXPECT_EQ(SummaryText(report), "0 archives, 1 unchanged, 0 failed, contents not checked (no "
                                   "full-package folder)");
    EXPECT_EQ(Names(w.tool + "/test"), std::vector<std::string>{"app.xml"});
    EXPECT_EQ(Names(w.tool + "/product"), std::vector<std::string>{"app.xml"});
}

// A folder holding app.xml is a whole release: archives take their names only once complete,
// app.xml goes in last, and a run with any failure writes none.
TEST(Publish, AppXmlGoesInLastAndOnlyAfterEverythingElse)
{
    Workspace w;
    w.Source("a.exe", "a");
    w.Source("b.exe", "b");
    // Guards against a test that passes without looking: if no call met the condition below, the
    // checks inside the callback would never run.
    bool lastSeen = false;
    const auto report = Publish(w.Inputs(), w.previous, [&](const PublishProgress& p) {
        // The second half keeps a call with 0 of 0 files from being taken for the end of the run.
        if (p.nFilesDone == p.nFilesTotal && p.nFilesTotal != 0) {
            lastSeen = true;  // every archive is in place, and no manifest yet
            EXPECT_EQ(Names(w.tool + "/test"), (std::vector<std::string>{"a.zip", "b.zip"}));
            EXPECT_EQ(Names(w.tool + "/product"), (std::vector<std::string>{"a.zip", "b.zip"}));
        }
    });
    EXPECT_TRUE(lastSeen);
    EXPECT_TRUE(report.Succeeded()) << SummaryText(report);
    EXPECT_EQ(Names(w.tool + "/test"), (std::vector<std::string>{"a.zip", "app.xml", "b.zip"}));
    EXPECT_EQ(Names(w.tool + "/product"), (std::vector<std::string>{"a.zip", "app.xml", "b.zip"}));
}

TEST(Publish, AManifestThatCannotBeWrittenLeavesNeitherFolderLookingComplete)
{
    Workspace w;
    w.Source("a.exe", "a");
    // The run is disturbed in the gap between the last archive and the manifests. The test folder
    // can then no longer take an app.xml. The product folder is intact and could, but must not get
    // one, because a folder with app.xml counts as a whole release.
    const auto report = Publish(w.Inputs(), w.previous, [&](const PublishProgress& p) {
        if (p.nFilesDone == 1) {  // the archives are in place: now the test folder goes away
            // The folder itself has to go, not only its contents, or the next line could not put a
            // file at the same path.
            ferrowind::platform::ClearTree(w.tool + "/test", true);
            WriteFile(w.tool + "/test", "a file where the folder was");
        }
    });
    EXPECT_FALSE(report.Succeeded());
    EXPECT_EQ(SummaryText(report), "1 archive, 0 unchanged, 1 failed");
    // The one archive was completed and is counted as such, so this failure belongs to the run as
    // a whole and is listed in report.failures.
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].kind, FailureKind::ManifestNotCreated) << FailureText(report.failures[0]);
    EXPECT_EQ(Names(w.tool + "/product"), std::vector<std::string>{"a.zip"});
}

TEST(Publish, LeftoversOfAnInterruptedRunAreClearedAndAClosingSeparatorIsNoOtherFolder)
{
    Workspace w;
    w.Source("a.exe", "a");
    for (const char* dir : {"/test", "/product"}) {
        // Three kinds of leftover: a temporary archive, a temporary manifest under a hidden name,
        // and an archive cut short that already bears its final name. The last must be replaced,
        // as its name alone does not tell it from a good one.
        WriteFile(w.tool + dir + "/~ferrowind-0.tmp", "half an archive");
        WriteFile(w.tool + dir + "/.app.xml.Ab12cD", "<Tidew");
        WriteFile(w.tool + dir + "/a.zip", "cut short");
    }
    PublishInputs in = w.Inputs();
    // One closing separator or several must name the same folder as none. Were the strings
    // compared or joined as they stand, the folders could be taken for others.
    in.strTestDir += "/";
    in.strProductDir += "///";
    in.strSourceDir += "/";
    const auto report = Publish(in, w.previous);
    EXPECT_TRUE(report.Succeeded()) << SummaryText(report);
    for (const char* dir : {"/test", "/product"}) {
        EXPECT_EQ(Names(w.tool + dir), (std::vector<std::string>{"a.zip", "app.xml"})) << dir;
        // Goes beyond the names: the archive and the manifest in each folder must also pass
        // verification, so the cut-short a.zip has really been replaced.
        EXPECT_TRUE(VerifyPublishingDirectory(w.tool + dir).Ok()) << dir;
    }
    EXPECT_EQ(report.files.at(0).strArchive, "a.zip");
}

TEST(Publish, AProductDirectoryRemovedDuringTheRunFailsEveryCopy)
{
    Workspace w;
    w.Source("a.exe", "a");
    w.Source("b.exe", "b");
    // The callback is called many times, but the folder is to be removed only once.
    bool removed = false;
    const auto report = Publish(w.Inputs(), w.previous, [&](const PublishProgress&) {
        if (!removed) {  // the first report comes before any archive is packed
            removed = true;
            ferrowind::platform::ClearTree(w.tool + "/product", true);
        }
    });
    // Both sources can still be packed; it is the copy to the product folder that has nowhere to
    // go. Such a file counts as failed and not as an archive.
    EXPECT_EQ(SummaryText(report), "0 archives, 0 unchanged, 2 failed");
    for (const auto& f : report.files) {
        EXPECT_EQ(f.failure.kind, FailureKind::ArchiveNotCopied) << FailureText(f.failure);
        // The folder keeps the spelling it was given, "/product" with its slash, while the run
        // joins the archive name with the system's own separator. The expected path mixes the two
        // in the same way.
        EXPECT_EQ(f.failure.strPath, w.tool + "/product" + ferrowind::platform::kPathSeparator + f.strArchive);
        EXPECT_NE(FailureText(f.failure).find("copy to"), std::string::npos) << FailureText(f.failure);
    }
}

TEST(Publish, ASourceDeletedAfterListingIsReported)
{
    Workspace w;
    w.Source("a.exe", "a");
    w.Source("b.exe", "b");
    // While no file is done the listing already holds b.exe, so the run expects a file that is no
    // longer there. a.exe must still be packed: one lost source does not end the run for the
    // others.
    const auto report = Publish(w.Inputs(), w.previous, [&](const PublishProgress& p) {
        if (p.nFilesDone == 0)  // listed, not yet packed
            ferrowind::platform::RemoveFile(w.tool + "/source/b.exe");
    });
    EXPECT_EQ(SummaryText(report), "1 archive, 0 unchanged, 1 failed");
    ASSERT_EQ(FailureLines(report).size(), 1u);
    EXPECT_NE(FailureLines(report)[0].find("b.exe: archive not completed"), std::string::npos);
    // The failed file must leave nothing under its final name in either folder, since a partial
    // b.zip would look like a good one.
    EXPECT_FALSE(ferrowind::test::Exists(w.tool + "/test/b.zip"));
    EXPECT_FALSE(ferrowind::test::Exists(w.tool + "/product/b.zip"));
}

TEST(Publish, ASourceChangingWhileItIsPackedGivesAConsistentArchive)
{
    for (const bool grow : {true, false}) {
        Workspace w;
        // Four MiB, so that packing takes long enough for the other thread's changes to fall into
        // it.
        w.Source("moving.bin", std::string(4 << 20, 'm'));
        const std::string path = w.tool + "/source/moving.bin";
        std::atomic<bool> stop{false};
        std::thread changer([&] {
            // Appends or cuts while the packer reads; whatever it read must be recorded. (Where
            // the packer's open file shares no writing, the changes fail and nothing moves.)
            std::size_t size = 4 << 20;
            // Growing adds 4096 bytes a round. Shrinking keeps nine tenths: the first cut asks for
            // the length the file already has, 4194304, the next for 3774873, and so on. The flag
            // ends the loop as soon as the publish is over, and the 1000 rounds bound it in any
            // case.
            for (int round = 0; round < 1000 && !stop; ++round, size = grow ? size + 4096 : size * 9 / 10) {
                std::error_code ignored;
                if (grow)
                    std::ofstream(std::filesystem::path(path), std::ios::app) << std::string(4096, 'g');
                else
                    std::filesystem::resize_file(path, size, ignored);
            }
        });
        const auto report = Publish(w.Inputs(), w.previous);
        // Set before join, or the test would wait for all the remaining rounds. The thread uses
        // locals of this loop body by reference, so it must be joined before they go out of scope.
        stop = true;
        changer.join();
        // Windows lets no one open a file another program is writing: then the source
        // cannot be opened, and that is reported. A file seen changing is still being
        // written: it fails, and no folder claims a release. Anything else must succeed.
        const auto lines = FailureLines(report);
        const bool refusedWhileWritten =
            lines.size() == 1 && (lines[0].find("cannot open source") != std::string::npos ||
                                  lines[0].find("moving.bin: still being written") != std::string::npos);
        EXPECT_TRUE(report.Succeeded() || refusedWhileWritten)
            << (grow ? "growing: " : "shrinking: ") << (lines.empty() ? "" : lines[0]);
        // Which way the race goes is not fixed, so the test accepts both outcomes but ties the
        // manifest to them: after a failure, neither folder may hold app.xml.
        if (!report.Succeeded()) {
            EXPECT_FALSE(ferrowind::test::Exists(w.tool + "/test/app.xml"));
            EXPECT_FALSE(ferrowind::test::Exists(w.tool + "/product/app.xml"));
        }
        // Checked after a failure too: whatever archives are left in the product folder must be
        // readable as they stand.
        ExpectReadableByPython(w.tool + "/product");
    }
}

TEST(SourceRules, FileNamesWindowsCanHoldAndTheManifestCanCarry)
{
    // The first literal is split in two because "\x01b" would be read as one longer hexadecimal
    // escape. The list mixes control characters, characters Windows reserves, names ending in a
    // dot or a space, device names, and bytes or code points that the manifest's XML cannot hold.
    const char* const refused[] = {
        "a\x01" "b.txt", "line\nbreak.txt", "tab\t.txt", "a:b.txt", "what?.dll", "x<y>.txt", "say\"hi\".txt",
        "bin\\tool.dll", "pipe|.txt", "star*.txt", "trailing.", "trailing ", "CON", "con.txt", "nul.txt",
        "Com1.dll", "LPT9", "aux.tar.gz", "PRN.", "bad\xff.txt", "\xef\xbf\xbe.txt", "\xef\xbf\xbf",
    };
    // Close neighbours of the refused names: a device name counts only as the whole part before
    // the dot, so CONSOLE.txt and xcon.txt are files. A space or a dot is refused at the end of a
    // name but not at its start.
    const char* const accepted[] = {
        "CONSOLE.txt", "comma,semi;.txt", "Tom & Jerry's (1).txt", "中文.txt", "~$lock.tmp",
        "dot.in.middle.txt", "COM0.txt", "COM10", "LPT", "xcon.txt", ".config", " leading space.txt",
    };
    // Printed through PrintableText because these names hold control characters and broken UTF-8;
    // the accepted ones can be printed as they are.
    for (const char* name : refused)
        EXPECT_FALSE(IsUsableFileName(name)) << PrintableText(name);
    for (const char* name : accepted)
        EXPECT_TRUE(IsUsableFileName(name)) << name;

    // Device names: Windows opens the device whatever the extension, letter case or spaces
    // before the first "."; COM0 and LPT0 are files.
    const char* const devices[] = {
        "CON .zip", "con  .txt", "com¹.txt", "COM²", "lpt³.log", "LPT¹ .dll", "conin$.log", "CONOUT$", "ConOut$.x",
        "nul.tar.gz", "Aux.", "AUX .", "prn .txt", "Com9", "lPt5.a.b",
    };
    // Near misses. Superscript 1, 2 and 3 count as port numbers, superscript 4 does not. One digit
    // must be all that follows COM or LPT, so COM¹0, LPT10 and COM1x are files. CONIN and CONOUT
    // are devices only with their $ and nothing after it.
    const char* const files[] = {
        "COM0", "lpt0.txt", "COM¹0.txt", "com⁴.txt", "CONIN.txt", "CONOUT$X", "CONIN$$", "CON_.txt",
        "COM1x.txt", "LPT10.txt",
    };
    for (const char* name : devices)
        EXPECT_FALSE(IsUsableFileName(name)) << name;
    for (const char* name : files)
        EXPECT_TRUE(IsUsableFileName(name)) << name;
}

TEST(Publish, FieldsTheManifestCannotCarryAreRefused)
{
    Workspace w;
    w.Source("a.exe", "a");
    struct Case {
        PublishField field;
        std::string value;
        bool refused;
    };
    const Case cases[] = {
        {PublishField::ProgramName, "Demo\x01", true},
        {PublishField::ProgramName, "Demo\nTwo", true},
        {PublishField::ProgramName, "Demo\t", true},
        {PublishField::ProgramName, "\xef\xbf\xbf", true},
        {PublishField::ProgramName, "bad\xc3", true},
        {PublishField::ProgramName, "演示 & <Co> \"1\"", false},
        {PublishField::MinVersion, "1.0\r", true},
        {PublishField::MaxVersion, "\xef\xbf\xbe", true},
        {PublishField::MaxVersion, "", false},
        {PublishField::TestUrl, "http://t/\x7f", false},
        {PublishField::TestUrl, "http://t/\x1b", true},
        {PublishField::ProductUrl, std::string("http://p/\0x", 11), true},
    };
    const auto before = Snapshot(w.tmp.path());
    for (const auto& c : cases) {
        PublishInputs in = w.Inputs();
        // The last branch takes whatever is not named before it. A row for a new field needs its
        // own branch here, or its value would end up in the product URL.
        std::string* target = c.field == PublishField::ProgramName ? &in.fields.strProgramName
                            : c.field == PublishField::MinVersion  ? &in.fields.strMinVer
                            : c.field == PublishField::MaxVersion  ? &in.fields.strMaxVer
                            : c.field == PublishField::TestUrl     ? &in.strTestUrl
                                                                   : &in.strProductUrl;
        *target = c.value;
        // CheckPublish lists the refusals without running a publish, so the rows that are accepted
        // pack nothing and clear no folder.
        const auto refusals = CheckPublish(in, ListFiles(in.strSourceDir));
        const auto refusal = refusals.empty() ? std::nullopt : std::optional(refusals[0]);
        EXPECT_EQ(refusal.has_value(), c.refused) << PrintableText(c.value);
        if (refusal && c.refused) {
            EXPECT_EQ(refusal->field, c.field) << PrintableText(c.value);
            // The refusal carries the raw value, control characters included; making it printable
            // is left to whoever shows it.
            EXPECT_EQ(refusal->names, std::vector<std::string>{c.value});
        }
    }
    // The rows above asked CheckPublish alone. This shows that a real run stops at the same
    // refusal, and the snapshot below that it does so before touching a folder.
    EXPECT_EQ(Publish([&] {
                  PublishInputs in = w.Inputs();
                  in.fields.strProgramName = "x\x01";
                  return in;
              }(),
                      w.previous)
                  .refusals.at(0).kind,
              RefusalKind::UnwritableField);
    EXPECT_EQ(Snapshot(w.tmp.path()), before);
}

TEST(SourceRules, PatternsMatchWholeNames)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A pattern has to cover the whole name, so "tool" does not match tool.exe, and "*.*" needs a
    // real dot, so README is not matched. "?" stands for one character and not one byte: 中 is
    // three bytes in UTF-8. The last row, many stars against a long run of a with no b, would keep
    // a matcher busy for very long if it tried every way to split the name.
    const Case cases[] = {
        {"*.pdb", "tool.pdb", true},       {"*.pdb", "B.PDB", true},         {"*.pdb", "keep.pdb.txt", false},
        {"*.PDB", "x.pdb", true},          {"tool.exe", "TOOL.EXE", true},   {"tool", "tool.exe", false},
        {"?.lib", "a.lib", true},          {"?.lib", "ab.lib", false},       {"?.txt", "中.txt", true},
        {"中*.TXT", "中文.txt", true},      {"中.txt", "丰.txt", false},       {"*", "anything", true},
        {"*~", "backup~", true},           {"a*b*c", "aXbYbZc", true},       {"a*b*c", "aXbYbZ", false},
        {"**.obj", "x.obj", true},         {"*.*", "README", false},         {"", "", true},
        {"foo*", "foo", true},             {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

TEST(SourceRules, ExclusionFilesAreUtf8OrMarkedUtf16AndNothingElse)
{
    // UTF-16 without its mark: never an entry code page, so written here rather than converted.
    const auto utf16 = [](const std::string& utf8, const std::string& encoding) {
        // EncodeTextFile puts the two-byte mark first; substr(2) takes it off, so that the rows
        // can add a mark themselves or leave it out.
        return EncodeTextFile(utf8, encoding == "UTF-16BE" ? TextEncoding::Utf16BE : TextEncoding::Utf16LE).substr(2);
    };
    // One text with each thing the reader has to deal with: comment lines, blank lines, a line of
    // one tab, spaces around a pattern, both kinds of line ending, a character beyond the BMP, and
    // a last line without an ending. Four patterns remain, in the order of the file.
    const std::string text = "# 构建残留\r\n  *.pdb \t\r\n\r\nä*.lib\n😀*\n\t\n#x\nlast";
    const std::vector<std::string> patterns{"*.pdb", "ä*.lib", "😀*", "last"};
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> patterns;
        std::size_t nBadLine;
    } cases[] = {
        {"UTF-8", text, patterns, 0},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + text, patterns, 0},
        {"UTF-16 LE with a mark", "\xFF\xFE" + utf16(text, "UTF-16LE"), patterns, 0},
        {"UTF-16 BE with a mark", "\xFE\xFF" + utf16(text, "UTF-16BE"), patterns, 0},
        {"empty", "", {}, 0},
        {"a mark alone", "\xFF\xFE", {}, 0},
        {"GBK", "*.pdb\r\n# \xD7\xA2\xCA\xCD\r\n*.lib", {}, 2},
        {"Latin-1", "*.pdb\n*.tmp\ncaf\xE9.txt\n", {}, 3},
        {"UTF-8 encoded surrogate", "a\n\xED\xA0\x80\n", {}, 2},
        {"UTF-16 LE without a mark", utf16("*.pdb\n", "UTF-16LE"), {}, 1},
        {"UTF-32 LE with a mark", std::string("\xFF\xFE\0\0*\0\0\0", 8), {}, 1},
        {"UTF-16 lone surrogate", "\xFF\xFE" + utf16("a\nb", "UTF-16LE") + "\x3D\xD8" + utf16("\nc", "UTF-16LE"), {}, 2},
        {"UTF-16 odd byte at the end", "\xFE\xFF" + utf16("a\nb\n", "UTF-16BE") + "x", {}, 3},
    };
    for (const auto& c : cases) {
        const PatternList list = ParsePatterns(c.bytes);
        EXPECT_EQ(list.patterns, c.patterns) << c.what;
        EXPECT_EQ(list.nBadLine, c.nBadLine) << c.what;
    }
}

// Windows maps each UTF-16 code unit to its uppercase on its own: these pairs are one file name
// there, or two.
TEST(SourceRules, NamesCompareAsWindowsComparesThem)
{
    // A mapping to more than one character does not count, so ß stays ß and straße is not STRASSE.
    // Characters beyond the BMP are two code units, neither of which has an uppercase, so 𐐨 and 𐐀
    // stay two names. Bytes that are not UTF-8 keep their value while the letters around them are
    // still mapped.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"tool", "TOOL", true},       {"äpfel", "ÄPFEL", true},     {"ÿ", "Ÿ", true},
        {"σ", "Σ", true},             {"ς", "Σ", true},             {"я", "Я", true},
        {"ǆ", "Ǆ", true},             {"ǅ", "Ǆ", true},             {"ａ", "Ａ", true},
        {"ᾀ", "ᾈ", true},             {"ı", "I", true},             {"µ", "Μ", true},
        {"straße", "STRASSE", false}, {"straße", "STRAßE", true},   {"i", "İ", false},
        {"𐐨", "𐐀", false},           {"中文", "中文", true},       {"bad\xFF", "BAD\xFF", true},
        {"a", "b", false},            {"ä", "a", false},
    };
    // Two names are the same file exactly if their mapped forms are equal, so callers can use the
    // result as a key. The mapped form is for comparing, not for showing.
    for (const auto& c : cases)
        EXPECT_EQ(UpperCasedName(c.a) == UpperCasedName(c.b), c.same) << c.a << " ~ " << c.b;
}

// Each of these would fail a file, or lose one, after both folders were cleared; the refusal
// names every file of its kind.
TEST(Publish, ListingsTheReleaseCannotCarryAreRefusedWhole)
{
    Workspace w;
    // The listings below are made up and none of their files exists. The source folder itself
    // still has to, or its absence would be refused as well.
    MakeDirectories(w.tool + "/source");
    // Four characters short of the shortest archive name tested: 247 plus ".zip" is 251. With four
    // more letters the name is 255 and accepted, with five more 256 and refused. A name without an
    // extension, as n + "mmmmm", gets .zip added and is 256 too.
    const std::string n(247, 'n');
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::uint64_t>> files;
        // Decides which names can be stored as archive entries. The limit on an entry name is in
        // bytes of this code page: in UTF-8, 85 times 中 plus ".txt" is 255 + 4 = 259 and passes,
        // 86 times is 262 and does not.
        std::string codePage;
        std::optional<RefusalKind> kind;
        // Where characters or entry names do not fit the code page, its name comes first and the
        // files follow. For names too long and sources too large there are only the files.
        std::vector<std::string> names;
        // One group for each archive name that several files would share. Groups stand in the
        // order of their first file, and the files within a group in the order of the listing, so
        // tool.exe, Tool.dll and tool.pdb stay together although other files lie between them.
        std::vector<std::vector<std::string>> groups;
    } cases[] = {
        {"names equal letter case aside",
         {{"A.txt", 1}, {"a.txt", 1}, {"b.txt", 1}, {"README", 1}, {"tool.exe", 1}, {"Tool.dll", 1},
          {"ÄPFEL.ini", 1}, {"readme.md", 1}, {"tool.pdb", 1}, {"äpfel.cfg", 1}},
         "UTF-8", RefusalKind::SharedArchive, {},
         {{"A.txt", "a.txt"}, {"README", "readme.md"}, {"tool.exe", "Tool.dll", "tool.pdb"}, {"ÄPFEL.ini", "äpfel.cfg"}}},
        {"Greek, Cyrillic and full-width letters",
         {{"ς.txt", 1}, {"Я.txt", 1}, {"Σ.dll", 1}, {"я.dll", 1}, {"ａ.txt", 1}, {"Ａ.dll", 1}},
         "UTF-8", RefusalKind::SharedArchive, {}, {{"ς.txt", "Σ.dll"}, {"Я.txt", "я.dll"}, {"ａ.txt", "Ａ.dll"}}},
        {"one character to one, beyond the BMP none",
         {{"straße.txt", 1}, {"STRASSE.dll", 1}, {"𐐨.txt", 1}, {"𐐀.dll", 1}, {"i.txt", 1}, {"İ.dll", 1}},
         "UTF-8", std::nullopt, {}, {}},
        {"characters CP936 lacks",
         {{"中文.dll", 1}, {"ü.txt", 1}, {"ä.dll", 1}, {"Я.txt", 1}, {"😀.txt", 1}, {"plain.txt", 1}},
         "CP936", RefusalKind::NamesOutsideCodePage, {"CP936", "ä.dll", "😀.txt"}, {}},
        {"characters windows-1252 lacks", {{"ä.dll", 1}, {"中文.dll", 1}},
         "windows-1252", RefusalKind::NamesOutsideCodePage, {"windows-1252", "中文.dll"}, {}},
        {"entry names over 259 bytes in the code page",
         {{Repeated("中", 85) + ".txt", 1}, {Repeated("中", 86) + ".dat", 1}},
         "UTF-8", RefusalKind::NamesOutsideCodePage, {"UTF-8", Repeated("中", 86) + ".dat"}, {}},
        {"archive names of 251, 252, 255 and 256 characters",
         {{n + ".dll", 1}, {n + "n.dll", 1}, {n + "nnnn.exe", 1}, {n + "nnnnn.exe", 1}, {n + "mmmmm", 1}},
         "CP936", RefusalKind::ArchiveNameTooLong, {n + "nnnnn.exe", n + "mmmmm"}, {}},
        {"sources of 0xFFFFFFFF bytes and more",
         {{"small.bin", 1}, {"largest.bin", 0xFFFFFFFEu}, {"ffffffff.bin", 0xFFFFFFFFu}, {"five.bin", 5ull << 30}},
         "CP936", RefusalKind::SourceTooLarge, {"ffffffff.bin", "five.bin"}, {}},
        {"all carried", {{"中文.dll", 1}, {"ü.txt", 1}, {n + "nnnn.exe", 1}, {"largest.bin", 0xFFFFFFFEu}},
         "CP936", std::nullopt, {}, {}},
    };
    for (const auto& c : cases) {
        PublishInputs in = w.Inputs();
        in.strCodepage = c.codePage;
        std::vector<CLocalFileInfo> listing;
        for (const auto& [name, size] : c.files) {
            listing.push_back(File(name, "2016-05-04 10:00:00"));
            // Set by hand, which allows a file of 5 GiB without having one. 0xFFFFFFFE is the
            // largest size accepted; 0xFFFFFFFF is already refused.
            listing.back().m_nFileSize = size;
        }
        const auto refusals = CheckPublish(in, listing);
        const auto refusal = refusals.empty() ? std::nullopt : std::optional(refusals[0]);
        ASSERT_EQ(refusal.has_value(), c.kind.has_value()) << c.what << ": " << (refusal ? RefusalText(*refusal) : "");
        // Rows that expect no refusal end here; the checks below would read an empty optional.
        if (!refusal)
            continue;
        EXPECT_EQ(refusal->kind, *c.kind) << c.what << ": " << RefusalText(*refusal);
        EXPECT_EQ(refusal->field, PublishField::SourceDir) << c.what;
        EXPECT_EQ(refusal->names, c.names) << c.what;
        EXPECT_EQ(refusal->groups, c.groups) << c.what;
    }

    // Names outside the table, the locale's empty name and those whose bytes 0x00-0x7F are not ASCII among them.
    for (const char* codePage : {"NO-SUCH-CODEPAGE", "UTF-16", "UTF-32", ""}) {
        PublishInputs in = w.Inputs();
        in.strCodepage = codePage;
        // An empty listing leaves the code page as the only thing to refuse, so exactly one
        // refusal must come back.
        const auto unknownRefusals = CheckPublish(in, {});
        ASSERT_EQ(unknownRefusals.size(), 1u) << '"' << codePage << '"';
        const auto unknown = std::optional(unknownRefusals[0]);
        EXPECT_EQ(unknown->kind, RefusalKind::UnknownCodePage);
        EXPECT_EQ(unknown->field, PublishField::CodePage);
        EXPECT_EQ(unknown->names, std::vector<std::string>{codePage});
    }
}

TEST(Publish, ExcludedFilesAreAsIfAbsent)
{
    Workspace w;
    w.Source("tool.exe", "program");
    w.Source("tool.pdb", "symbols");    // would clash with tool.exe over tool.zip
    w.Source("CON.pdb", "symbols");     // would be refused by name
    w.Source("keep.pdb.txt", "kept");
    w.Source("foo.lib", "import library");
    WriteFile(w.tool + "/exclude.txt", "\xEF\xBB\xBF# leftovers\r\n *.pdb \r\n");
    PublishInputs in = w.Inputs();
    // Patterns given with the inputs are added to those in exclude.txt. This one is in capitals
    // and the file is foo.lib, as letter case does not matter.
    in.excludePatterns = {"FOO.LIB"};

    const auto report = Publish(in, w.previous);

    ASSERT_TRUE(report.refusals.empty()) << RefusalText(report.refusals[0]);
    // Exclusion comes before the other source rules: CON.pdb and tool.pdb would each bring a
    // refusal if the names were checked first. Excluded files are still reported, so that a
    // pattern reaching too far is noticed.
    EXPECT_EQ(report.excluded, (std::vector<std::string>{"CON.pdb", "foo.lib", "tool.pdb"}));
    EXPECT_EQ(SummaryText(report), "2 archives, 0 unchanged, 0 failed, 3 excluded");
    EXPECT_EQ(Names(w.tool + "/test"), (std::vector<std::string>{"app.xml", "keep.pdb.zip", "tool.zip"}));
    const std::string xml = ReadFile(w.tool + "/test/app.xml");
    // Looks for traces of the excluded files in the manifest; ">CON" matches the name only where
    // it begins an element's text.
    EXPECT_EQ(xml.find("foo"), std::string::npos);
    EXPECT_EQ(xml.find(">CON"), std::string::npos);

    // Notepad's "Unicode" leaves the same files out; the ANSI code page of a Chinese Windows
    // is refused rather than read as no patterns.
    WriteFile(w.tool + "/exclude.txt",
              EncodeTextFile("# 残留\r\n *.pdb \r\n", TextEncoding::Utf16LE));
    // Asks for the selection alone, without a publish, as only the reading of the pattern file is
    // in question.
    EXPECT_EQ(SelectSources(in).excluded, report.excluded);
    WriteFile(w.tool + "/exclude.txt", "*.lib\r\n# \xB2\xD0\xC1\xF4\r\n*.pdb\r\n");
    const auto gbk = Snapshot(w.tmp.path());
    const auto notText = Publish(in, w.previous);
    ASSERT_FALSE(notText.refusals.empty());
    EXPECT_EQ(notText.refusals[0].kind, RefusalKind::ExcludeFileNotText);
    EXPECT_EQ(notText.refusals[0].names,
              (std::vector<std::string>{w.tool + ferrowind::platform::kPathSeparator + "exclude.txt", "2"}));
    EXPECT_EQ(Snapshot(w.tmp.path()), gbk);

    // The file has to go first, as the folder made next takes the same path.
    ferrowind::platform::RemoveFile(w.tool + "/exclude.txt");
    MakeDirectories(w.tool + "/exclude.txt");  // exists, cannot be read as a file
    const auto before = Snapshot(w.tmp.path());
    const auto refused = Publish(in, w.previous);
    ASSERT_FALSE(refused.refusals.empty());
    // A pattern file that exists but cannot be read is not treated like one that is absent: absent
    // means no patterns, unreadable means the user's wishes are unknown.
    EXPECT_EQ(refused.refusals[0].kind, RefusalKind::UnreadableExcludeFile);
    EXPECT_EQ(refused.refusals[0].names.at(0), w.tool + ferrowind::platform::kPathSeparator + "exclude.txt");
    EXPECT_EQ(Snapshot(w.tmp.path()), before);
}

TEST(Publish, AnEmptySourceFolderStillPublishes)
{
    Workspace w;
    // No source is written in this test, so the folder has to be made here; an absent one would be
    // refused.
    MakeDirectories(w.tool + "/source");
    const auto report = Publish(w.Inputs(), w.previous);
    ASSERT_TRUE(report.refusals.empty()) << RefusalText(report.refusals[0]);
    EXPECT_EQ(SummaryText(report), "0 archives, 0 unchanged, 0 failed");
    EXPECT_EQ(Names(w.tool + "/product"), std::vector<std::string>{"app.xml"});
}

// The user puts everything right in one go: every refusal of every kind, in field order.
TEST(Publish, EveryRefusalAtOnce)
{
    Workspace w;
    // aux.txt is a device name and refused as such. tool.exe and tool.pdb would share tool.zip.
    // ok.txt has nothing wrong and must not appear in any refusal.
    for (const char* name : {"aux.txt", "tool.exe", "tool.pdb", "ok.txt"})
        w.Source(name, "x");
    PublishInputs in = w.Inputs();
    in.strTestDir = w.tool + "/tset";
    in.strProductDir = w.tool + "/prodcut";
    in.fields.strMinVer = "1\x01";
    const auto before = Snapshot(w.tmp.path());
    const auto report = Publish(in, w.previous);
    std::vector<std::pair<RefusalKind, PublishField>> got;
    for (const Refusal& r : report.refusals)
        got.emplace_back(r.kind, r.field);
    // Compared as a whole, so order and number both count: folders first, then the manifest's
    // fields, then the listing, with unusable names before shared archives.
    EXPECT_EQ(got, (std::vector<std::pair<RefusalKind, PublishField>>{
                       {RefusalKind::NotADirectory, PublishField::TestDir},
                       {RefusalKind::NotADirectory, PublishField::ProductDir},
                       {RefusalKind::UnwritableField, PublishField::MinVersion},
                       {RefusalKind::UnusableNames, PublishField::SourceDir},
                       {RefusalKind::SharedArchive, PublishField::SourceDir},
                   }));
    EXPECT_EQ(Snapshot(w.tmp.path()), before);

    // A tool directory that is not there is said alone: every default folder lies in it.
    in.strToolDir = w.tool + "/tol";
    // The inputs still hold every fault from above, yet only the tool directory is named.
    const auto refusals = CheckPublish(in, ListFiles(in.strSourceDir));
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].field, PublishField::ToolDir);
    EXPECT_EQ(refusals[0].names, std::vector<std::string>{w.tool + "/tol"});
}

// A folder inside another tool directory is that directory's: its own publish clears it while
// holding only the lock above it. A publish or promote of another tool directory naming such a
// folder is refused while that lock is held, and leaves everything as it was; free, it goes on.
TEST(Publish, AFolderInsideAnotherToolDirectoryTakesThatDirectorysLock)
{
    struct Case {
        const char* what;
        const char* marker;  // the file that makes TOOL1 a tool directory
        // Gets the other tool directory's path as an argument, since that path is made anew for
        // each row and the lambdas capture nothing.
        void (*change)(PublishInputs&, const std::string& tool1);
        PublishField field;
    };
    const Case cases[] = {
        {"test folder in it", "app.xml", [](PublishInputs& in, const std::string& t) { in.strTestDir = t + "/test"; },
         PublishField::TestDir},
        {"product folder in it", "app.xml",
         [](PublishInputs& in, const std::string& t) { in.strProductDir = t + "/product"; }, PublishField::ProductDir},
        {"full-package folder in it", "app.xml",
         [](PublishInputs& in, const std::string& t) { in.strFullPackageDir = t + "/zip"; },
         PublishField::FullPackageDir},
        {"deeper in it", "app.xml", [](PublishInputs& in, const std::string& t) { in.strTestDir = t + "/deep/test"; },
         PublishField::TestDir},
        {"settings alone", "ferrowind.ini",
         [](PublishInputs& in, const std::string& t) { in.strTestDir = t + "/test"; }, PublishField::TestDir},
        {"its first release: the lock file alone", nullptr,
         [](PublishInputs& in, const std::string& t) { in.strTestDir = t + "/test"; }, PublishField::TestDir},
    };
    for (const auto& c : cases) {
        Workspace w;  // TOOL2, publishing into TOOL1's folders
        w.Source("a.exe", "a");
        // Without it, a run that took this lock first would have to create the file, and the
        // comparison with the snapshot would fail for that alone.
        WriteFile(w.tool + "/ferrowind.lock", "");  // left by its earlier runs; the lock may come first
        const std::string tool1 = w.tmp / "tool1";
        // Made for every row, though a row uses only one of them, so that no row is refused for a
        // missing folder.
        for (const char* folder : {"/test", "/product", "/zip", "/deep/test"})
            MakeDirectories(tool1 + folder);
        WriteFile(tool1 + "/test/a.zip", "TOOL1's own");
        // With no marker, the lock file left by TakePublishLock below is the only sign that this
        // is a tool directory. That is the state during its very first release.
        if (c.marker)
            WriteFile(tool1 + "/" + c.marker, "x");
        PublishInputs in = w.Inputs();
        c.change(in, tool1);
        // As the run finds it above the folder: links resolved, the system's separators.
        const std::string held = InSystemSeparators(ferrowind::platform::ResolvedPath(tool1) + "/ferrowind.lock");
        {
            // The inner block ends the other run: the lock is given back when this object goes out
            // of scope, and the publish after the block relies on that.
            PublishLock running;  // TOOL1's own publish
            ASSERT_EQ(TakePublishLock(tool1, {}, running), std::nullopt) << c.what;
            // Taken after the lock, so that a lock file created by taking it is already part of
            // the state compared.
            const auto before = Snapshot(w.tmp.path());
            const auto report = Publish(in, w.previous);
            ASSERT_EQ(report.refusals.size(), 1u) << c.what;
            EXPECT_EQ(report.refusals[0].kind, RefusalKind::PublishRunning) << c.what << ": "
                                                                            << RefusalText(report.refusals[0]);
            EXPECT_EQ(report.refusals[0].field, c.field) << c.what;
            EXPECT_EQ(report.refusals[0].names, std::vector<std::string>{held}) << c.what;
            EXPECT_FALSE(report.Succeeded()) << c.what;
            EXPECT_EQ(Snapshot(w.tmp.path()), before) << c.what;
        }
        // The same inputs as before. Success now shows that the held lock was the only obstacle,
        // and that a folder inside another tool directory is not refused for where it lies.
        const auto free = Publish(in, w.previous);
        EXPECT_TRUE(free.Succeeded()) << c.what << ": " << SummaryText(free);
    }

    // The other way round: TOOL2's run holds TOOL1's lock, and TOOL1's own publish waits, as
    // does a promote from a third tool directory of TOOL1's product folder.
    Workspace w;
    w.Source("a.exe", "a");
    // A complete release first, so that the product folder holds something a promote could take.
    ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
    const std::string tool2 = w.tmp / "tool2";
    MakeDirectories(tool2);
    PublishLock other;
    // The folder passed along lies in the first tool directory, so taking the lock for tool2 must
    // take that directory's lock as well. Nothing is published here; holding both locks is all
    // that is needed.
    ASSERT_EQ(TakePublishLock(tool2, {{PublishField::TestDir, w.tool + "/test"}}, other), std::nullopt);
    const std::string tool3 = w.tmp / "tool3";
    MakeDirectories(tool3);
    WriteFile(tool3 + "/ferrowind.lock", "");  // left by its earlier runs; its lock comes first
    // tool2 needs no lock file made beforehand, unlike tool3: its lock was taken before this
    // snapshot, while tool3's would be taken after it.
    const auto before = Snapshot(w.tmp.path());
    const auto publish = Publish(w.Inputs(), w.previous);
    ASSERT_EQ(publish.refusals.size(), 1u);
    EXPECT_EQ(publish.refusals[0].kind, RefusalKind::PublishRunning) << RefusalText(publish.refusals[0]);
    const auto promote = Promote(tool3, w.tool + "/product");
    EXPECT_EQ(promote.outcome, PromoteOutcome::Refused);
    ASSERT_TRUE(promote.refusal.has_value());
    EXPECT_EQ(promote.refusal->kind, RefusalKind::PublishRunning) << RefusalText(*promote.refusal);
    // The refusal names the lock file above the product folder, not the one in tool3: that is
    // where the other run has to finish before the promote can go on.
    EXPECT_EQ(promote.refusal->names,
              std::vector<std::string>{InSystemSeparators(ferrowind::platform::ResolvedPath(w.tool) + "/ferrowind.lock")});
    EXPECT_EQ(Snapshot(w.tmp.path()), before);
}
