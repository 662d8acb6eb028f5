/*
 * Runs ListFiles on real files in a temporary directory and compares names, titles, order, paths,
 * sizes and write times with tables of expected values. The fixture builds the tree below a
 * resolved root; its helpers take paths relative to that root and return full ones, so making a
 * file and setting its time can be chained. Expected paths go through Native to match the form the
 * listing uses. The current directory is state shared by the whole process, so the fixture saves
 * it before each test and restores it afterwards.
 */
#include <cstdint>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_inventory.h"
#include "file_times.h"
#include "sys.h"
#include "test_files.h"
#include "time_zone.h"

namespace ferrowind {
namespace {

using test::Native;
using test::ScopedTimeZone;

class ListFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Relative directories are listed from the current directory, which the system may report
        // with links resolved. Expected paths therefore start from the resolved root too.
        m_root = platform::ResolvedPath(m_tmp.path());
        m_cwd = platform::CurrentDirectory().value_or("");
    }

    // Runs before m_tmp is destroyed, so the process has left the temporary directory by then.
    void TearDown() override { test::ChangeDirectory(m_cwd); }

    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    // The path as the listing forms it.
    std::string Listed(const std::string& relative) const { return Native(Path(relative)); }

    std::string MakeDir(const std::string& relative) const {
        test::MakeDirectories(Path(relative));
        return Path(relative);
    }

    // Parent folders need not be made first; the tests pass paths such as "dir/winter.txt"
    // straight away.
    std::string MakeFile(const std::string& relative, const std::string& content = "x") const {
        test::WriteFile(Path(relative), content);
        return Path(relative);
    }

    // A failed ASSERT_TRUE leaves only this helper, not the test that called it, and it compiles
    // only because the function returns void.
    static void SetWriteTime(const std::string& path, std::int64_t seconds, long nanoseconds = 0) {
        ASSERT_TRUE(test::SetExactWriteTime(path, seconds, nanoseconds)) << path;
    }

    test::TempDir m_tmp{"ferrowind-inventory"};
    std::string m_root;
    std::string m_cwd;
};

// "only-dirs" has a file one level further down, so an empty result also shows that the listing
// does not descend.
TEST_F(ListFilesTest, UnlistableOrFilelessDirectoriesGiveNothing) {
    MakeDir("empty");
    MakeFile("file.txt");
    MakeFile("only-dirs/a/inner.txt");
    MakeDir("only-dirs/b");
    const std::string cases[] = {
        "",
        Path("missing"),
        Path("missing/sub"),
        Path("file.txt"),
        Path("file.txt/"),
        Path("empty"),
        Path("only-dirs"),
    };
    for (const std::string& directory : cases)
        EXPECT_EQ(ListFiles(directory), std::vector<CLocalFileInfo>{}) << '"' << directory << '"';
}

// The title ends before the last dot: "archive.tar.gz" gives "archive.tar", and ".config" gives an
// empty title because its only dot comes first. For the order, "b" and "B2" compare as "B" and
// "B2", so the shorter one leads.
TEST_F(ListFilesTest, SortsLikeNtfsAndSplitsTitles) {
    struct Case {
        const char* name;
        const char* title;
    };
    // In listing order: upper-cased bytes ('.' < digits < letters < '_' < non-ASCII), then bytes.
    // Names only a case-sensitive system holds are sorted in the Linux-only file.
    const Case cases[] = {
        {".config", ""},
        {"A", "A"},
        {"a.dll", "a"},
        {"a.exe", "a"},
        {"a1", "a1"},
        {"archive.tar.gz", "archive.tar"},
        {"b", "b"},
        {"B2", "B2"},
        {"README", "README"},
        {"setup.exe", "setup"},
        {"_x", "_x"},
        {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9"},
    };
    // Created in reverse so that creation order cannot pass for sorting.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it)
        MakeFile(std::string("dir/") + it->name, it->name);
    // Neither this folder nor the file in it may be listed; either one would break the count
    // below.
    MakeFile("dir/zsub/hidden-below.txt");

    const std::vector<CLocalFileInfo> files = ListFiles(Path("dir"));
    // Must stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(files.size(), std::size(cases));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = cases[i].name;
        EXPECT_EQ(files[i].m_strFileName, name);
        EXPECT_EQ(files[i].m_strFileTitle, cases[i].title) << name;
        EXPECT_EQ(files[i].m_strFilePath, Listed("dir/" + name));
        // Each file was written with its own name as content, so its size is the name's length in
        // bytes: 2 for "a1".
        EXPECT_EQ(files[i].m_nFileSize, name.size()) << name;
    }
}

TEST_F(ListFilesTest, PathsAreAbsoluteWithOneSeparatorBeforeTheName) {
    MakeFile("sub/f.txt");
    MakeFile("top.txt");
    MakeDir("other");
    std::string rootName = m_root;
    // Keeps the last component, so "/tmp/abc" becomes "abc". The row that climbs out with ".."
    // needs it to come back in.
    rootName.erase(0, rootName.find_last_of("/\\") + 1);
    test::ChangeDirectory(m_root);
    struct Case {
        std::string directory;
        std::string expectedPath;
    };
    const Case cases[] = {
        {"sub", Listed("sub/f.txt")},
        {"sub/", Listed("sub/f.txt")},
        {"sub//", Listed("sub/f.txt")},
        {"./sub", Listed("sub/f.txt")},
        {"sub/.", Listed("sub/f.txt")},
        {"other/../sub", Listed("sub/f.txt")},
        {"missing/../sub", Listed("sub/f.txt")},  // ".." taken on the text, as a full path is formed
        {"../" + rootName + "/sub", Listed("sub/f.txt")},
        {m_root + "//sub/", Listed("sub/f.txt")},
        {".", Listed("top.txt")},
        {"./", Listed("top.txt")},
        {"sub/..", Listed("top.txt")},
    };
    for (const Case& c : cases) {
        const std::vector<CLocalFileInfo> files = ListFiles(c.directory);
        ASSERT_EQ(files.size(), 1u) << c.directory;
        EXPECT_EQ(files[0].m_strFilePath, c.expectedPath) << c.directory;
    }
}

// The expected texts are UTC readings, so the rows rely on a zone offset of zero. Row "c" lies
// half a second before the epoch: rounding down gives second -1 and 23:59:59, while cutting
// towards zero would give 1970-01-01 00:00:00.
TEST_F(ListFilesTest, WriteTimesDropFractionsOfASecond) {
    struct Case {
        const char* name;
        std::int64_t seconds;
        long nanoseconds;
        const char* expected;
    };
    const Case cases[] = {
        {"a", 1470301503, 900'000'000, "2016-08-04 09:05:03"},
        {"b", 1470301503, 999'999'999, "2016-08-04 09:05:03"},
        {"c", -1, 500'000'000, "1969-12-31 23:59:59"},
    };
    for (const Case& c : cases)
        SetWriteTime(MakeFile(std::string("dir/") + c.name), c.seconds, c.nanoseconds);
    const std::vector<CLocalFileInfo> files = ListFiles(Path("dir"));
    ASSERT_EQ(files.size(), std::size(cases));
    // The names "a", "b" and "c" sort in table order, so one index serves both lists.
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(files[i].m_strLastWriteTime, cases[i].expected) << cases[i].name;
}

// Started in a zone with summer time: a winter file is shown with the offset in force now.
class ListFilesInZone : public ListFilesTest, public testing::WithParamInterface<const char*> {};

TEST_P(ListFilesInZone, WinterFileIsShownWithTheOffsetInForceNow) {
    ScopedTimeZone zone(GetParam());
    FERROWIND_REQUIRE_ZONE(zone, GetParam());
    const std::int64_t winter = 1452859200;  // 2016-01-15 12:00:00 UTC, 13:00 in Berlin's winter
    SetWriteTime(MakeFile("dir/winter.txt"), winter);

    // Depends on the day the test runs: 3600 in winter, 7200 in summer. An empty optional equals
    // neither, so the check below also guards the dereference after it.
    const auto offset = platform::UtcOffsetNow();
    ASSERT_TRUE(offset == 3600 || offset == 7200) << offset.value_or(-1);
    // With the offset already added, gmtime gives the local clock reading without applying
    // January's own rule. The file shows 13:00:00 when the test runs in winter and 14:00:00 when
    // it runs in summer.
    const std::time_t shifted = static_cast<std::time_t>(winter + *offset);
    char expected[32];
    ASSERT_GT(std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", std::gmtime(&shifted)), 0u);

    const std::vector<CLocalFileInfo> files = ListFiles(Path("dir"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].m_strLastWriteTime, expected);
}

INSTANTIATE_TEST_SUITE_P(InZone, ListFilesInZone, testing::Values("Europe/Berlin"), test::ZoneLabel);

}  // namespace
}  // namespace ferrowind
