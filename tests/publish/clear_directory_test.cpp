/*
 * Checks ClearDirectory on a filled tree, an empty path and a missing one, where an empty return
 * value means nothing went wrong. Files outside the target serve as witnesses that the deletion
 * stayed inside it.
 */
#include <gtest/gtest.h>

#include "clear_directory.h"
#include "test_folders.h"

using ferrowind::ClearDirectory;
using namespace testing_folders;

namespace {

// A nested tree with a read-only file and a hidden file.
void FillTree(const std::string& dir)
{
    WriteFile(dir + "/a.zip", "a");
    WriteFile(dir + "/.hidden", "h");
    WriteFile(dir + "/ro.txt", "r");
    // Set only after the content is written, since a read-only file may refuse the write.
    ferrowind::test::SetReadOnly(dir + "/ro.txt", true);
    WriteFile(dir + "/sub/deeper/x.bin", "x");
    WriteFile(dir + "/sub/ro-below.txt", "r");
    ferrowind::test::SetReadOnly(dir + "/sub/ro-below.txt", true);
}

}  // namespace

TEST(ClearDirectory, EmptiesATreeAndKeepsOrRemovesTheDirectory)
{
    // Each pass builds its own tree, because the first one empties it.
    for (const bool removeDirectory : {false, true}) {
        TempDir tmp;
        const std::string dir = tmp / "test";
        FillTree(dir);
        WriteFile(tmp / "elsewhere/keep.txt", "keep");

        EXPECT_TRUE(ClearDirectory(dir, removeDirectory).empty());

        EXPECT_EQ(ferrowind::test::Exists(dir), !removeDirectory);
        if (!removeDirectory) {
            EXPECT_TRUE(Names(dir).empty());
        }
        EXPECT_EQ(ReadFile(tmp / "elsewhere/keep.txt"), "keep");
    }
}

TEST(ClearDirectory, EmptyOrMissingPathTouchesNothing)
{
    TempDir tmp;
    WriteFile(tmp / "keep.txt", "k");
    const auto before = Snapshot(tmp.path());
    const std::string cwd = ferrowind::platform::CurrentDirectory().value_or("");
    // If an empty path were taken as the current directory, keep.txt would be lost and the
    // snapshots would differ.
    ferrowind::test::ChangeDirectory(tmp.path());
    EXPECT_TRUE(ClearDirectory("", false).empty());
    EXPECT_TRUE(ClearDirectory("", true).empty());
    // Restored before tmp is destroyed, as Windows cannot remove a process's current directory.
    ferrowind::test::ChangeDirectory(cwd);
    EXPECT_TRUE(ClearDirectory(tmp / "missing", true).empty());
    EXPECT_EQ(Snapshot(tmp.path()), before);
}
