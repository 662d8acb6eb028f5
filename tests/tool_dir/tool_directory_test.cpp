/*
 * Checks which folder the tool takes for its own and when the release kept there is read again.
 * ChooseToolDirectory asks its questions about the disk through two callbacks, so the order of
 * choice is tested on plain sets of names; the tests of arguments and of app.xml use real
 * temporary folders. RefreshPreviousRelease works on the release that ReadPreviousRelease returned
 * and updates it in place.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "file.h"
#include "previous_release.h"
#include "test_files.h"
#include "tool_directory.h"

using ferrowind::ToolDirectoryOf;

// Only the text is cut, with no look at the disk: "/a/b/" loses its closing slash and nothing
// more.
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
    // Calling back() on an empty string is undefined, so the test must end here if no folder was
    // found.
    ASSERT_FALSE(dir.empty());
    EXPECT_FALSE(ferrowind::platform::IsPathSeparator(dir.back()));
    // The folder is recognised by this test program itself, so renaming the tool_dir_tests binary
    // means changing this line.
    EXPECT_TRUE(ferrowind::test::Exists(dir + "/tool_dir_tests") || ferrowind::test::Exists(dir + "/tool_dir_tests.exe"));
}

TEST(ToolDirectory, ChoiceOnLinuxArgumentThenToolFilesThenRememberedThenChooser)
{
    using ferrowind::ToolDirSource;
    // Folders holding app.xml or ferrowind.ini, and folders that exist at all.
    struct Case {
        const char* what;
        std::optional<std::string> argument;
        // The executable's folder and the current one count only when they hold tool files; a
        // remembered folder need only exist.
        std::set<std::string> holding;
        std::optional<std::string> remembered;
        std::set<std::string> folders;
        ToolDirSource source;
        std::string dir;
    };
    // Each case takes away the winner of the one before: with both "/opt/fw" and "/home/u" holding
    // files the executable's folder wins, and without it the current one. The argument "/w/given"
    // is in neither set and is still taken, so a mistyped folder is not silently replaced by
    // another.
    const Case cases[] = {
        {"argument over everything", "/w/given", {"/opt/fw", "/home/u"}, "/w/last", {"/w/last"},
         ToolDirSource::Argument, "/w/given"},
        {"portable copy", std::nullopt, {"/opt/fw", "/home/u"}, "/w/last", {"/w/last"}, ToolDirSource::Executable,
         "/opt/fw"},
        {"started in the tool directory", std::nullopt, {"/home/u"}, "/w/last", {"/w/last"}, ToolDirSource::Current,
         "/home/u"},
        {"remembered", std::nullopt, {}, "/w/last", {"/w/last"}, ToolDirSource::Remembered, "/w/last"},
        {"remembered but gone", std::nullopt, {}, "/w/last", {}, ToolDirSource::Chooser, ""},
        {"nothing", std::nullopt, {}, std::nullopt, {"/w/last"}, ToolDirSource::Chooser, ""},
        {"remembered empty", std::nullopt, {}, "", {""}, ToolDirSource::Chooser, ""},
    };
    for (const Case& c : cases) {
        const auto choice = ferrowind::ChooseToolDirectory(
            c.argument, "/opt/fw", "/home/u", c.remembered,
            [&c](const std::string& d) { return c.holding.contains(d); },
            [&c](const std::string& d) { return c.folders.contains(d); });
        EXPECT_EQ(choice.source, c.source) << c.what;
        EXPECT_EQ(choice.strDir, c.dir) << c.what;
    }
}

TEST(ToolDirectory, AnArgumentIsMadeAbsoluteWithoutAClosingSeparator)
{
    ferrowind::test::TempDir tmp;
    const std::string dir = tmp / "tool";
    ferrowind::test::MakeDirectories(dir + "/sub");
    // The expected value comes from the platform's own absolute path, because its separators
    // differ between systems.
    const std::string native = ferrowind::platform::AbsolutePath(dir).value_or("");  // "\\" on Windows
    EXPECT_EQ(ferrowind::ToolDirectoryFromArgument(dir + "/"), native);
    EXPECT_EQ(ferrowind::ToolDirectoryFromArgument(dir + "/sub/.."), native);
    const auto current = ferrowind::platform::CurrentDirectory();
    ASSERT_TRUE(current);
    EXPECT_EQ(ferrowind::ToolDirectoryFromArgument("."), *current);

    EXPECT_FALSE(ferrowind::HoldsToolFiles(dir));
    // An empty file is enough: the folder is known by the file being there, not by its settings.
    ferrowind::test::WriteFile(dir + "/ferrowind.ini", "");
    EXPECT_TRUE(ferrowind::HoldsToolFiles(dir));
    ferrowind::test::MakeDirectories(dir + "/sub/app.xml");  // a folder of that name is no manifest
    EXPECT_FALSE(ferrowind::HoldsToolFiles(dir + "/sub"));
}

// A dialog left open publishes against the app.xml now on disk, not the one it started with.
TEST(PreviousRelease, ReadAgainOnlyWhenAppXmlChanged)
{
    ferrowind::test::TempDir tmp;
    const std::string dir = tmp / "tool";
    ferrowind::test::MakeDirectories(dir);
    auto release = ferrowind::ReadPreviousRelease(dir);
    EXPECT_FALSE(release.bytes);
    // There was no app.xml before and there is none now, which is no change.
    EXPECT_FALSE(ferrowind::RefreshPreviousRelease(dir, release));

    const std::string v1 = "<Tidewater><versioninfo minver=\"1\" maxver=\"1.0\">A</versioninfo></Tidewater>";
    // With equal sizes, and perhaps equal times as the writes follow closely, only a look at the
    // content is sure to tell the two apart.
    const std::string v2 = "<Tidewater><versioninfo minver=\"1\" maxver=\"1.1\">A</versioninfo></Tidewater>";  // same size
    ferrowind::test::WriteFile(dir + "/app.xml", v1);
    EXPECT_TRUE(ferrowind::RefreshPreviousRelease(dir, release));
    EXPECT_EQ(release.manifest.m_strMaxVer, "1.0");
    // The first refresh stored what it read, so a second one with the file untouched reports
    // nothing new.
    EXPECT_FALSE(ferrowind::RefreshPreviousRelease(dir, release));
    ferrowind::test::WriteFile(dir + "/app.xml", v2);
    EXPECT_TRUE(ferrowind::RefreshPreviousRelease(dir, release));
    EXPECT_EQ(release.manifest.m_strMaxVer, "1.1");
    ferrowind::platform::RemoveFile(dir + "/app.xml");
    // A removed app.xml is a change too, and it must clear the manifest: otherwise the next
    // publish would still build on 1.1.
    EXPECT_TRUE(ferrowind::RefreshPreviousRelease(dir, release));
    EXPECT_EQ(release.manifest, ferrowind::CReleaseManifest{});
}
