#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_inventory.h"
#include "scoped_time_zone.h"

namespace ferrowind {
namespace {

namespace fs = std::filesystem;
using test::ScopedTimeZone;

std::vector<std::string> Names(const std::vector<CLocalFileInfo>& files) {
    std::vector<std::string> names;
    for (const CLocalFileInfo& file : files)
        names.push_back(file.m_strFileName);
    return names;
}

class ListFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ferrowind-inventory-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = fs::canonical(pattern).string();
        m_cwd = fs::current_path();
    }

    void TearDown() override {
        std::error_code ignored;  // best effort: a leftover temp folder fails no test
        fs::current_path(m_cwd, ignored);
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_root, ignored);
    }

    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }

    std::string MakeDir(const std::string& relative) const {
        fs::create_directories(Path(relative));
        return Path(relative);
    }

    std::string MakeFile(const std::string& relative, const std::string& content = "x") const {
        fs::create_directories(fs::path(Path(relative)).parent_path());
        std::ofstream(Path(relative), std::ios::binary) << content;
        return Path(relative);
    }

    // Sets the last-write time of the path itself (a link is not followed).
    static void SetWriteTime(const std::string& path, std::int64_t seconds, long nanoseconds = 0) {
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
    }

    std::string m_root;
    fs::path m_cwd;
};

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

// Permissions do not bind root, so as root the listing runs in a child as "nobody".
TEST_F(ListFilesTest, DirectoryWithoutReadOrSearchPermissionGivesNothing) {
    MakeFile("locked/f.txt");
    MakeFile("list-only/f.txt");
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::others_exec);
    fs::permissions(Path("locked"), fs::perms::none);
    fs::permissions(Path("list-only"), fs::perms::owner_read | fs::perms::others_read);
    const auto listsNothing = [this] {
        return ListFiles(Path("locked")).empty() && ListFiles(Path("list-only")).empty();
    };
    if (::geteuid() != 0) {
        EXPECT_TRUE(listsNothing());
    } else {
        const pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
            ::_exit(dropped ? (listsNothing() ? 0 : 1) : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: something was listed, 2: could not drop root";
    }
    fs::permissions(Path("locked"), fs::perms::owner_all);
    fs::permissions(Path("list-only"), fs::perms::owner_all);
}

TEST_F(ListFilesTest, SortsLikeNtfsAndSplitsTitles) {
    struct Case {
        const char* name;
        const char* title;
    };
    // In listing order: upper-cased bytes ('.' < digits < letters < '_' < non-ASCII), then bytes.
    const Case cases[] = {
        {".config", ""},
        {"A", "A"},
        {"a", "a"},
        {"a.dll", "a"},
        {"a.exe", "a"},
        {"a1", "a1"},
        {"archive.tar.gz", "archive.tar"},
        {"b", "b"},
        {"B2", "B2"},
        {"README", "README"},
        {"setup.exe", "setup"},
        {"trailing.", "trailing"},
        {"_x", "_x"},
        {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9"},
    };
    // Created in reverse so that creation order cannot pass for sorting.
    for (auto it = std::rbegin(cases); it != std::rend(cases); ++it)
        MakeFile(std::string("dir/") + it->name, it->name);
    MakeFile("dir/zsub/hidden-below.txt");

    const std::vector<CLocalFileInfo> files = ListFiles(Path("dir"));
    ASSERT_EQ(files.size(), std::size(cases));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = cases[i].name;
        EXPECT_EQ(files[i].m_strFileName, name);
        EXPECT_EQ(files[i].m_strFileTitle, cases[i].title) << name;
        EXPECT_EQ(files[i].m_strFilePath, Path("dir/" + name));
        EXPECT_EQ(files[i].m_nFileSize, name.size()) << name;
    }
}

TEST_F(ListFilesTest, PathsAreAbsoluteWithOneSeparatorBeforeTheName) {
    MakeFile("sub/f.txt");
    MakeFile("top.txt");
    MakeDir("other");
    const std::string rootName = fs::path(m_root).filename().string();
    ASSERT_EQ(::chdir(m_root.c_str()), 0);
    struct Case {
        std::string directory;
        std::string expectedPath;
    };
    const Case cases[] = {
        {"sub", Path("sub/f.txt")},
        {"sub/", Path("sub/f.txt")},
        {"sub//", Path("sub/f.txt")},
        {"./sub", Path("sub/f.txt")},
        {"sub/.", Path("sub/f.txt")},
        {"other/../sub", Path("sub/f.txt")},
        {"missing/../sub", Path("sub/f.txt")},  // ".." taken on the text, as a full path is formed
        {"../" + rootName + "/sub", Path("sub/f.txt")},
        {m_root + "//sub/", Path("sub/f.txt")},
        {".", Path("top.txt")},
        {"./", Path("top.txt")},
        {"sub/..", Path("top.txt")},
    };
    for (const Case& c : cases) {
        const std::vector<CLocalFileInfo> files = ListFiles(c.directory);
        ASSERT_EQ(files.size(), 1u) << c.directory;
        EXPECT_EQ(files[0].m_strFilePath, c.expectedPath) << c.directory;
    }
}

TEST_F(ListFilesTest, LinksToFilesTakeTheTargetAndOtherSpecialEntriesAreSkipped) {
    ScopedTimeZone zone("UTC");
    const std::string target = MakeFile("elsewhere/target.bin", "12345");
    SetWriteTime(target, 1452859200);  // 2016-01-15 12:00:00
    MakeDir("dir");
    ASSERT_EQ(::symlink("../elsewhere/target.bin", Path("dir/to-file").c_str()), 0);
    SetWriteTime(Path("dir/to-file"), 1470301503);
    ASSERT_EQ(::symlink(Path("elsewhere").c_str(), Path("dir/to-dir").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", Path("dir/dangling").c_str()), 0);
    SetWriteTime(Path("dir/dangling"), 1470301503);  // 2016-08-04 09:05:03
    ASSERT_EQ(::mkfifo(Path("dir/pipe").c_str(), 0600), 0);

    const std::vector<CLocalFileInfo> files = ListFiles(Path("dir"));
    ASSERT_EQ(Names(files), (std::vector<std::string>{"dangling", "to-file"}));
    EXPECT_EQ(files[0].m_strLastWriteTime, "2016-08-04 09:05:03");
    EXPECT_EQ(files[1].m_strLastWriteTime, "2016-01-15 12:00:00");
    EXPECT_EQ(files[1].m_nFileSize, 5u);
    EXPECT_EQ(files[1].m_strFilePath, Path("dir/to-file"));
}

TEST_F(ListFilesTest, WriteTimesDropFractionsOfASecond) {
    ScopedTimeZone zone("UTC");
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
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(files[i].m_strLastWriteTime, cases[i].expected) << cases[i].name;
}

TEST_F(ListFilesTest, WinterFileIsShownWithTheOffsetInForceNow) {
    ScopedTimeZone zone("Europe/Berlin");
    const std::int64_t winter = 1452859200;  // 2016-01-15 12:00:00 UTC, 13:00 in Berlin's winter
    SetWriteTime(MakeFile("dir/winter.txt"), winter);

    const time_t now = ::time(nullptr);
    tm local{};
    ASSERT_NE(::localtime_r(&now, &local), nullptr);
    const time_t shifted = static_cast<time_t>(winter + local.tm_gmtoff);
    tm fields{};
    ASSERT_NE(::gmtime_r(&shifted, &fields), nullptr);
    char expected[32];
    ASSERT_GT(::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &fields), 0u);

    const std::vector<CLocalFileInfo> files = ListFiles(Path("dir"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].m_strLastWriteTime, expected);
}

}  // namespace
}  // namespace ferrowind
