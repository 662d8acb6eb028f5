#include <gtest/gtest.h>

#include <filesystem>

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
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(dir + "/core_tests"));
}
