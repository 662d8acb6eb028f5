// Linux only: links, fifos, permissions, and names that differ only in case.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_inventory.h"
#include "test_files.h"
#include "time_zone.h"

namespace ferrowind {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::vector<CLocalFileInfo>& files) {
    std::vector<std::string> names;
    for (const CLocalFileInfo& file : files)
        names.push_back(file.m_strFileName);
    return names;
}

class Posix_ListFilesTest : public ::testing::Test {
protected:
    // Resolving links here makes m_root an absolute path, so Path() can build names by plain
    // joining and the results can be compared as strings.
    void SetUp() override { m_root = fs::canonical(m_tmp.path()).string(); }

    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    std::string MakeFile(const std::string& relative, const std::string& content = "x") const {
        test::WriteFile(Path(relative), content);
        return Path(relative);
    }

    // Sets the last-write time of the path itself (a link is not followed).
    static void SetWriteTime(const std::string& path, std::int64_t seconds) {
        // The first entry is the access time, which UTIME_OMIT leaves as it is; the second is the
        // last-write time in whole seconds.
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }

    test::TempDir m_tmp{"ferrowind-inventory"};
    std::string m_root;
};

// Permissions do not bind root, so as root the listing runs in a child as "nobody".
TEST_F(Posix_ListFilesTest, DirectoryWithoutReadOrSearchPermissionGivesNothing) {
    MakeFile("locked/f.txt");
    MakeFile("list-only/f.txt");
    // The child running as "nobody" has to pass through m_root, so others get search permission on
    // it. Without that, both listings would come back empty because of the parent directory.
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(Path("locked"), fs::perms::none);
    // Read without search lets the names be read, but the entries behind them cannot be examined.
    fs::permissions(Path("list-only"), fs::perms::owner_read | fs::perms::others_read);
    const auto listsNothing = [this] {
        return ListFiles(Path("locked")).empty() && ListFiles(Path("list-only")).empty();
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(listsNothing());
    } else {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        // The child leaves through _exit, so it never runs the parent's destructors or the rest of
        // the test program; its exit code carries the result back.
        if (child == 0) {
            // The group has to change first, because after setuid the process no longer has the
            // right to call setgid.
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(dropped ? (listsNothing() ? 0 : 1) : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: something was listed, 2: could not drop root";
    }
    // Owner access comes back so that the contents can be reached again when the directory is
    // removed.
    fs::permissions(Path("locked"), fs::perms::owner_all);
    fs::permissions(Path("list-only"), fs::perms::owner_all);
}

// Names a case-insensitive system cannot hold side by side, and a trailing dot.
TEST_F(Posix_ListFilesTest, NamesDifferingInCaseSortByUpperCaseThenBytes) {
    struct Case {
        const char* name;
        const char* title;
    };
    // Rows stand in the expected order. "A" and "a" are equal in upper case, so bytes decide: 0x41
    // before 0x61. "_x" is last because '_' (0x5F) follows 'T' (0x54); folding to lower case would
    // put it before "trailing.", as 't' is 0x74.
    const Case cases[] = {
        {"A", "A"}, {"a", "a"}, {"a.dll", "a"}, {"B", "B"}, {"b", "b"}, {"trailing.", "trailing"}, {"_x", "_x"},
    };
    // Files are made in reverse, so a listing in creation order would not pass.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it)
        MakeFile(std::string("dir/") + it->name, it->name);
    const std::vector<CLocalFileInfo> files = ListFiles(Path("dir"));
    ASSERT_EQ(files.size(), std::size(cases));
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i].m_strFileName, cases[i].name);
        EXPECT_EQ(files[i].m_strFileTitle, cases[i].title) << cases[i].name;
    }
}

TEST_F(Posix_ListFilesTest, LinksToFilesTakeTheTargetAndOtherSpecialEntriesAreSkipped) {
    test::ScopedTimeZone zone("UTC");
    const std::string target = MakeFile("elsewhere/target.bin", "12345");
    SetWriteTime(target, 1452859200);  // 2016-01-15 12:00:00
    test::MakeDirectories(Path("dir"));
    // A relative target is resolved from the directory that holds the link, hence the leading
    // "..".
    ASSERT_EQ(::symlink("../elsewhere/target.bin", Path("dir/to-file").c_str()), 0);
    // The link gets a time of its own, different from the target's, so the check below shows which
    // one was reported.
    SetWriteTime(Path("dir/to-file"), 1470301503);
    ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("dir/to-dir").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dir/dangling").c_str()), 0);
    SetWriteTime(Path("dir/dangling"), 1470301503);  // 2016-08-04 09:05:03
    ASSERT_EQ(::mkfifo(Path("dir/pipe").c_str(), 0600), 0);

    const std::vector<CLocalFileInfo> files = ListFiles(Path("dir"));
    // The link to a directory and the fifo are left out, while the dangling link stays and reports
    // its own time.
    ASSERT_EQ(Names(files), (std::vector<std::string>{"dangling", "to-file"}));
    EXPECT_EQ(files[0].m_strLastWriteTime, "2016-08-04 09:05:03");
    EXPECT_EQ(files[1].m_strLastWriteTime, "2016-01-15 12:00:00");
    EXPECT_EQ(files[1].m_nFileSize, 5u);
    EXPECT_EQ(files[1].m_strFilePath, Path("dir/to-file"));
}

}  // namespace
}  // namespace ferrowind
