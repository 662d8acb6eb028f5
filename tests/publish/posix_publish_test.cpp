// Linux only: links, names Windows cannot hold, folders without write permission, and the
// file-size limit of a forked child.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "cli_texts.h"
#include "publish_fixture.h"

using namespace ferrowind;
using namespace testing_folders;
using namespace publish_fixture;
namespace fs = std::filesystem;

// The aliases differ from the real paths as text but lead to the same folders or file, so
// comparing strings would not find the clash. Comparing snapshots shows that a refused publish
// leaves the workspace as it was.
TEST(Posix_Publish, RefusalsThroughLinksAndOfNamesTheManifestCannotCarry)
{
    Workspace w;
    w.Source("a.exe", "a");
    MakeDirectories(w.tool + "/test/sub");
    fs::create_directory_symlink(w.tool + "/test", w.tmp / "test-alias");
    // The changes are plain function pointers, so the lambdas capture nothing and receive the
    // workspace as a parameter.
    struct Case {
        const char* what;
        void (*change)(PublishInputs&, const Workspace&);
        PublishField field;
    };
    fs::create_directory_symlink(w.tool, w.tmp / "tool-alias");
    // A tool directory of its own whose app.xml is a link to the source's.
    MakeDirectories(w.tmp / "linked-tool");
    w.Source("app.xml", "<Tidewater/>");
    fs::create_symlink(w.tool + "/source/app.xml", w.tmp / "linked-tool/app.xml");
    const Case cases[] = {
        {"same directory through a link", [](PublishInputs& in, const Workspace& w) { in.strProductDir = w.tmp / "test-alias"; },
         PublishField::ProductDir},
        {"product inside test through a link",
         [](PublishInputs& in, const Workspace& w) { in.strProductDir = w.tmp / "test-alias/sub"; },
         PublishField::ProductDir},
        {"source is the tool directory through a link",
         [](PublishInputs& in, const Workspace& w) { in.strSourceDir = w.tmp / "tool-alias"; }, PublishField::SourceDir},
        {"source holds the tool directory's app.xml",
         [](PublishInputs& in, const Workspace& w) { in.strToolDir = w.tmp / "linked-tool"; }, PublishField::SourceDir},
    };
    // One snapshot serves all the cases, because every link is already made and a refused case
    // must change nothing.
    const auto before = Snapshot(w.tmp.path());
    for (const auto& c : cases) {
        PublishInputs in = w.Inputs();
        c.change(in, w);
        const auto report = Publish(in, w.previous);
        ASSERT_FALSE(report.refusals.empty()) << c.what;
        EXPECT_EQ(report.refusals[0].field, c.field) << c.what << ": " << RefusalText(report.refusals[0]);
        // Only the two source cases also fix the kind of refusal; for the product cases the field
        // is enough.
        if (c.field == PublishField::SourceDir) {
            EXPECT_EQ(report.refusals[0].kind, RefusalKind::SourceIsToolDirectory) << c.what;
        }
        EXPECT_EQ(Snapshot(w.tmp.path()), before) << c.what;
    }
    // The link goes first, then its target. With both gone, the earlier clash over app.xml cannot
    // be the cause of the next refusal.
    fs::remove(w.tmp / "linked-tool/app.xml");
    fs::remove(w.tool + "/source/app.xml");

    // The byte 0xff never occurs in valid UTF-8, yet Linux accepts it in a file name.
    w.Source("bad\xff.txt", "a name the manifest cannot carry");
    const auto withBadName = Snapshot(w.tmp.path());
    const auto badName = Publish(w.Inputs(), w.previous);
    ASSERT_FALSE(badName.refusals.empty());
    EXPECT_EQ(badName.refusals[0].field, PublishField::SourceDir);
    EXPECT_EQ(Snapshot(w.tmp.path()), withBadName);
}

TEST(Posix_Publish, ClearingEntersReadOnlyFoldersAndFollowsNoLink)
{
    Workspace w;
    w.Source("a.exe", "a");
    for (const auto* dir : {"/test", "/product"}) {
        // The file is written before the folder loses its write permission, and it also creates
        // the parent that the link below needs.
        WriteFile(w.tool + dir + "/old/deep/x.zip", "x");
        fs::permissions(w.tool + dir + "/old/deep", fs::perms::owner_read | fs::perms::owner_exec);
        // The target does not exist yet, which a symbolic link allows; keep.txt, written after the
        // loop, creates it.
        fs::create_directory_symlink(w.tmp / "outside", w.tool + dir + "/out");
    }
    WriteFile(w.tmp / "outside/keep.txt", "keep");

    const auto report = Publish(w.Inputs(), w.previous);

    EXPECT_TRUE(report.Succeeded());
    // The exact list shows that the old folder and the link are gone as well as that the new files
    // have arrived.
    const std::vector<std::string> expected = {"a.zip", "app.xml"};
    EXPECT_EQ(Names(w.tool + "/test"), expected);
    EXPECT_EQ(Names(w.tool + "/product"), expected);
    EXPECT_EQ(ReadFile(w.tmp / "outside/keep.txt"), "keep");
}

// Two of the three sources fail at different steps: one cannot be read, the other is packed but
// cannot be given its final name. The third must still come through in both folders.
TEST(Posix_Publish, EveryFailureIsReportedAndNoBrokenArchiveIsCopied)
{
    Workspace w;
    w.Source("good.exe", "fine");
    fs::create_symlink(w.tmp / "vanished", w.tool + "/source/dangling.dll");  // packing it fails
    w.Source("locked.dat", "data");
    bool locked = false;
    // The obstacle is made from inside the progress callback because clearing the test folder
    // would remove one made before the publish. A directory under the archive's name cannot be
    // replaced by a file.
    const auto report = Publish(w.Inputs(), w.previous, [&](const PublishProgress&) {
        if (!locked) {  // the first report comes before any archive is packed
            locked = true;
            MakeDirectories(w.tool + "/test/locked.zip");  // its archive cannot take its name
        }
    });

    EXPECT_FALSE(report.Succeeded());
    EXPECT_EQ(SummaryText(report), "1 archive, 0 unchanged, 2 failed");
    const auto lines = FailureLines(report);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("dangling.dll: archive not completed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("archive not put in place"), std::string::npos) << lines[1];
    const auto failures = report.AllFailures();
    EXPECT_EQ(failures[0].kind, FailureKind::SourceNotRead);
    EXPECT_EQ(failures[0].strPath, w.tool + "/test/dangling.zip");
    EXPECT_EQ(failures[1].kind, FailureKind::ArchiveNotPlaced);
    EXPECT_EQ(failures[1].strFile, "locked.dat");
    // No temporary file is left, and without app.xml neither folder passes for a release.
    EXPECT_EQ(Names(w.tool + "/test"), (std::vector<std::string>{"good.zip", "locked.zip"}));
    // The locked.zip left in test is the directory made by the callback. Product has none, as an
    // archive that failed in test is not copied.
    EXPECT_EQ(Names(w.tool + "/product"), (std::vector<std::string>{"good.zip"}));
}

// The limit holds for a whole process, so the publish runs in a forked child and sends its failure
// lines back through a pipe. The parent, which has no limit, does all the checking.
TEST(Posix_Publish, WritesCutShortByTheFileSizeLimitAreReported)
{
    Workspace w;
    w.Source("small.txt", "s");
    std::string noise(5000, '\0');
    unsigned state = 12345;
    // The fixed seed gives the same bytes on every run, and the unsigned arithmetic wraps by
    // definition. From 12345 the state becomes 3554416254; shifted by 16 that is 54236, whose low
    // byte, 220, is the first one stored.
    for (auto& c : noise)  // does not deflate below the limit
        c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
    w.Source("big.bin", noise);
    w.Source("huge.bin", Noise(5u << 20, 7));  // packed in blocks by both threads
    for (int i = 0; i < 20; ++i)
        w.Source("file" + std::to_string(i) + ".dat", "");  // makes the manifest long

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The child leaves through _exit, so its copy of the workspace is not destroyed and the
    // folders remain for the parent's checks. With SIGXFSZ ignored, a write beyond the limit fails
    // with an error instead of killing the child.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both 1000 bytes. They apply to regular files, so the pipe can
        // still carry a longer report.
        const struct rlimit limit = {1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        PublishInputs in = w.Inputs();
        in.nJobs = 2;  // the limit is per file, so both threads meet it alike
        std::string out;
        for (const auto& line : FailureLines(Publish(in, w.previous)))
            out += line + "\n";
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    // The read ends with 0 once no writer is left, which is why the parent has closed its own
    // writing end first; otherwise this loop would wait forever. Reading comes before waitpid so
    // that a full pipe cannot block the child.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // This fails if a signal ended the child, in which case the text read may be incomplete.
    ASSERT_TRUE(WIFEXITED(status));

    for (const std::string title : {"big", "huge"}) {
        EXPECT_NE(out.find(title + ".bin: archive not completed"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(w.tool + "/test/" + title + ".zip"));
        EXPECT_FALSE(fs::exists(w.tool + "/product/" + title + ".zip"));
    }
    // Files that fit under the limit still reach the product folder although others failed.
    EXPECT_TRUE(fs::exists(w.tool + "/product/small.zip"));
    EXPECT_FALSE(fs::exists(w.tool + "/test/app.xml")) << "no half-written manifest is left";
}

TEST(Posix_Publish, EveryUnusableNameIsListedInOneRefusal)
{
    Workspace w;
    w.Source("good.exe", "g");
    // The name only begins with the reserved device name CON, so it must not appear in the
    // refusal.
    w.Source("CONSOLE.txt", "fine");
    // Each name breaks another Windows rule: a colon, a question mark, a device name despite its
    // extension, a control character and a dot at the end.
    for (const char* bad : {"a:b.txt", "what?.dll", "nul.txt", "ctl\x01.txt", "dot."})
        w.Source(bad, "x");
    WriteFile(w.tool + "/test/old.zip", "old");
    const auto before = Snapshot(w.tmp.path());

    const auto report = Publish(w.Inputs(), w.previous);

    ASSERT_FALSE(report.refusals.empty());
    EXPECT_EQ(report.refusals[0].kind, RefusalKind::UnusableNames);
    EXPECT_EQ(report.refusals[0].field, PublishField::SourceDir);
    // The names are expected in byte order, not in the order in which the files were made.
    const std::vector<std::string> expected = {"a:b.txt", "ctl\x01.txt", "dot.", "nul.txt", "what?.dll"};
    EXPECT_EQ(report.refusals[0].names, expected);
    // The control character must appear as a printable escape in the text, while names above holds
    // the raw byte.
    EXPECT_NE(RefusalText(report.refusals[0]).find("\"ctl\\x01.txt\""), std::string::npos) << RefusalText(report.refusals[0]);
    EXPECT_EQ(Snapshot(w.tmp.path()), before);
}


// A lock file that is a link is never opened through, and is named as what it is, wherever it
// lies: the tool directory, or a publishing folder outside it.
TEST(Posix_Publish, ALockFileThatIsALinkRefusesThePublish)
{
    Workspace w;
    w.Source("a.exe", "a");
    WriteFile(w.tmp / "outside/precious.txt", "precious");
    MakeDirectories(w.tmp / "elsewhere/test");
    for (const std::string& folder : {w.tool, std::string(w.tmp / "elsewhere/test")}) {
        const std::string lock = folder + "/ferrowind.lock";
        fs::create_symlink(w.tmp / "outside/precious.txt", lock);
        PublishInputs in = w.Inputs();
        if (folder != w.tool) {
            in.strTestDir = folder;
            WriteFile(w.tool + "/ferrowind.lock", "");  // the tool directory's, taken first
        }
        // Taken after the link and any lock file are in place, so that the comparison covers only
        // what the publish does, including to precious.txt behind the link.
        const auto before = Snapshot(w.tmp.path());
        const auto report = Publish(in, w.previous);
        ASSERT_EQ(report.refusals.size(), 1u) << folder;
        EXPECT_EQ(report.refusals[0].kind, RefusalKind::LockFileIsLink) << RefusalText(report.refusals[0]);
        // The refusal names the link itself, not the file it leads to.
        EXPECT_EQ(report.refusals[0].names, std::vector<std::string>{lock});
        EXPECT_NE(RefusalText(report.refusals[0]).find("is a link"), std::string::npos) << RefusalText(report.refusals[0]);
        EXPECT_EQ(Snapshot(w.tmp.path()), before) << folder;
        // The link must go before the second pass, where WriteFile puts a real lock file at the
        // tool directory's path and would otherwise write through the link into precious.txt.
        fs::remove(lock);
    }
}

// A tool directory above a publishing folder that this user cannot write to holds no lock
// file, so no run holds its lock: the publish goes on. One whose lock file is there is locked.
TEST(Posix_Publish, AToolDirectoryAboveThatCannotBeWrittenIsPassedOver)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any directory";
    Workspace w;
    w.Source("a.exe", "a");
    const std::string other = w.tmp / "other-tool";
    MakeDirectories(other + "/test");
    WriteFile(other + "/app.xml", "<Tidewater/>");
    // Reading and entering stay allowed, so app.xml can be found and the test folder reached, but
    // no file can be created beside them. The test folder keeps its own write permission.
    fs::permissions(other, fs::perms::owner_read | fs::perms::owner_exec);
    PublishInputs in = w.Inputs();
    in.strTestDir = other + "/test";
    const auto report = Publish(in, w.previous);
    // Restored before the checks, so that the folder can be deleted afterwards whatever they find.
    fs::permissions(other, fs::perms::owner_all);
    EXPECT_TRUE(report.Succeeded()) << (report.refusals.empty() ? SummaryText(report) : RefusalText(report.refusals[0]));
    EXPECT_FALSE(fs::exists(other + "/ferrowind.lock"));
}
