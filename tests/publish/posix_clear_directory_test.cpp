// Linux only: links, folders without write permission, descriptors and the immutable flag.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

#include "clear_directory.h"
#include "cli_texts.h"
#include "test_folders.h"

using ferrowind::ClearDirectory;
using namespace testing_folders;
namespace fs = std::filesystem;

namespace {

// A read-only folder and links to a folder and a file outside, whose targets must survive,
// and a dangling link.
void FillTree(const TempDir& tmp, const std::string& dir)
{
    // Neither dir nor its locked subfolder exists yet, so these calls count on WriteFile to make
    // missing parent folders.
    WriteFile(dir + "/a.zip", "a");
    WriteFile(dir + "/locked/inside.txt", "i");
    // Write permission goes only after inside.txt is in place, since creating or deleting an entry
    // needs it on the folder. A user other than root can therefore not empty this folder until its
    // mode is changed.
    fs::permissions(dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    WriteFile(tmp / "elsewhere/keep.txt", "keep");
    fs::create_directory_symlink(tmp / "elsewhere", dir + "/link-to-elsewhere");
    fs::create_symlink(tmp / "elsewhere/keep.txt", dir + "/link-to-file");
    fs::create_symlink(tmp / "nowhere", dir + "/dangling");
}

}  // namespace

TEST(Posix_ClearDirectory, RemovesLinksAndReadOnlyFoldersButNoLinkTarget)
{
    // Each pass gets a fresh TempDir: with false the directory must remain, empty, and with true
    // it must go too.
    for (const bool removeDirectory : {false, true}) {
        TempDir tmp;
        const std::string dir = tmp / "test";
        FillTree(tmp, dir);

        EXPECT_TRUE(ClearDirectory(dir, removeDirectory).empty());

        EXPECT_EQ(fs::exists(dir), !removeDirectory);
        if (!removeDirectory) {
            EXPECT_TRUE(fs::is_empty(dir));
        }
        EXPECT_EQ(ReadFile(tmp / "elsewhere/keep.txt"), "keep") << "a link's target is never touched";
    }
}

// At two characters a level, 5000 levels give a path of about 10000, beyond the 4096 of PATH_MAX,
// so deleting by full path would fail. One open descriptor per level would pass the usual limit of
// 1024.
TEST(Posix_ClearDirectory, DeepTreeNeedsNeitherStackNorDescriptors)
{
    TempDir tmp;
    const std::string dir = tmp / "deep";
    fs::create_directory(dir);
    // Built with descriptors so the path length never matters.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < 5000; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        // The child is opened relative to its parent, so the parent is closed only afterwards; at
        // most two descriptors are open at a time.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    ::close(::openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0644));
    ::close(fd);

    EXPECT_TRUE(ClearDirectory(dir, false).empty());
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(Posix_ClearDirectory, FollowsALinkGivenAsTheDirectoryButNeverOneInside)
{
    TempDir tmp;
    WriteFile(tmp / "real/inner.txt", "i");
    fs::create_directory_symlink(tmp / "real", tmp / "named");
    EXPECT_TRUE(ClearDirectory(tmp / "named", false).empty());
    EXPECT_TRUE(fs::is_empty(tmp / "real"));
    // is_symlink looks at the link itself, so this shows that the link stayed while its target was
    // emptied.
    EXPECT_TRUE(fs::is_symlink(tmp / "named"));
}

namespace {

// Marks a file immutable (root only, on file systems that know the flag), so that no
// deletion of it can succeed.
bool SetImmutable(const std::string& path, bool on)
{
    // Reading is enough for the flag calls, and an immutable file could not be opened for writing
    // to clear the flag again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    // Setting replaces the whole flag word, so the present flags are read first and only one bit
    // is changed. If reading fails, nothing is set.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

TEST(Posix_ClearDirectory, ReportsWhatStaysAndDeletesTheRest)
{
    TempDir tmp;
    const std::string dir = tmp / "test";
    WriteFile(dir + "/a.txt", "a");
    WriteFile(dir + "/sub/stuck.txt", "s");
    WriteFile(dir + "/sub/b.txt", "b");
    if (!SetImmutable(dir + "/sub/stuck.txt", true))
        GTEST_SKIP() << "cannot make a file undeletable here (needs root and a file system with the flag)";

    const auto failures = ClearDirectory(dir, false);
    // The flag comes off before the first assertion that can leave the test, or the file would
    // stay undeletable in the temporary folder.
    SetImmutable(dir + "/sub/stuck.txt", false);

    ASSERT_FALSE(failures.empty());
    EXPECT_NE(failures.front().strPath.find("sub/stuck.txt"), std::string::npos) << ferrowind::FailureText(failures.front());
    EXPECT_EQ(failures.front().kind, ferrowind::FailureKind::EntryNotDeleted);
    EXPECT_TRUE(fs::exists(dir + "/sub/stuck.txt"));
    EXPECT_FALSE(fs::exists(dir + "/a.txt"));
    EXPECT_FALSE(fs::exists(dir + "/sub/b.txt"));
}
