// What verify makes of entries under an archive's name that no publish or upload writes:
// links (to an archive elsewhere, to a system file, to a device, dangling), a fifo, a folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "publish_fixture.h"
#include "verify_archive.h"

using namespace ferrowind;
using namespace testing_folders;
using namespace publish_fixture;

// None is opened or followed: each is one problem naming it, in every kind of check, and
// a fifo never keeps a check waiting.
TEST(Posix_VerifyLinks, NothingUnderAnArchivesNameIsFollowedOrOpened)
{
    using K = VerifyFindingKind;
    Workspace w;
    w.Source("x.txt", "the program's data");
    ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
    const std::string outside = w.tool + "/outside/x.zip";
    WriteFile(outside, ReadFile(w.tool + "/product/x.zip"));  // a sound archive of the release
    const std::string server = w.tool + "/server";
    const std::string archive = server + "/x.zip";
    const struct {
        const char* what;
        int (*plant)(const std::string& outside, const std::string& archive);
        K expected;
    } cases[] = {
        {"a link to the archive elsewhere", [](const std::string& o, const std::string& a) { return symlink(o.c_str(), a.c_str()); },
         K::ArchiveIsLink},
        {"a link to /etc/passwd", [](const std::string&, const std::string& a) { return symlink("/etc/passwd", a.c_str()); },
         K::ArchiveIsLink},
        {"a link to /dev/zero", [](const std::string&, const std::string& a) { return symlink("/dev/zero", a.c_str()); },
         K::ArchiveIsLink},
        {"a dangling link", [](const std::string& o, const std::string& a) { return symlink((o + ".gone").c_str(), a.c_str()); },
         K::ArchiveIsLink},
        {"a fifo", [](const std::string&, const std::string& a) { return mkfifo(a.c_str(), 0600); }, K::ArchiveIsSpecial},
        {"a folder", [](const std::string&, const std::string& a) { return mkdir(a.c_str(), 0700); }, K::ArchiveIsFolder},
    };
    for (const auto& c : cases) {
        platform::ClearTree(server, true);
        MakeDirectories(server);
        WriteFile(server + "/app.xml", ReadFile(w.tool + "/product/app.xml"));
        ASSERT_EQ(c.plant(outside, archive), 0) << c.what;
        const auto before = Snapshot(w.tool);
        for (const VerifyOptions& options : {VerifyOptions{}, VerifyOptions{.complete = true},
                                             VerifyOptions{.strSourceDir = w.tool + "/source"}}) {
            const auto problems = VerifyPublishingDirectory(server, options).problems;
            ASSERT_EQ(problems.size(), 1u) << c.what << ": " << ::testing::PrintToString(Lines(problems));
            EXPECT_EQ(problems[0].kind, c.expected) << c.what;
            EXPECT_EQ(problems[0].strPath, archive) << c.what;
        }
        const auto package = VerifyFullPackage(archive);
        ASSERT_EQ(package.size(), 1u) << c.what;
        EXPECT_EQ(package[0].kind, c.expected) << c.what;
        EXPECT_EQ(Snapshot(w.tool), before) << c.what;
    }
}
