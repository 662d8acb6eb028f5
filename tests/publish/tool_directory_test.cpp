/*
 * Checks how the tool's folder is derived, first as a text rule on fixed paths, then for the
 * running test program itself.
 */
#include <gtest/gtest.h>


#include "file.h"
#include "test_files.h"
#include "tool_directory.h"

using ferrowind::ToolDirectoryOf;

TEST(ToolDirectory, EverythingBeforeTheLastSeparator)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/pub/ferrowind", "/opt/pub"},
        {"/ferrowind", ""},  // at the root: paths become "/app.xml", "/source"
        {"ferrowind", ""},
        {"", ""},
        {"/a/b/", "/a/b"},
    };
    for (const auto& [exe, dir] : cases)
        EXPECT_EQ(ToolDirectoryOf(exe), dir) << exe;
}

TEST(ToolDirectory, IsTheFolderOfTheRunningExecutable)
{
    const std::string dir = ferrowind::GetToolDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_FALSE(ferrowind::platform::IsPathSeparator(dir.back()));
    // Looks for the test program's own file in the returned folder, so this holds only while that
    // program is named core_tests.
    EXPECT_TRUE(ferrowind::test::Exists(dir + "/core_tests") || ferrowind::test::Exists(dir + "/core_tests.exe"));
}
