// Linux only: links, permissions as attributes, and zones set through TZ.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "file.h"
#include "sys.h"
#include "temp_dir.h"

namespace ferrowind::platform {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

TEST(Posix_Stat, PermissionsAndNamesStandForWindowsAttributes) {
    TempDir dir;
    WriteBytes(dir / "ro.txt", "r");
    WriteBytes(dir / ".hidden", "h");
    ASSERT_EQ(::chmod((dir / "ro.txt").c_str(), 0444), 0);
    const struct {
        const char* name;
        bool readOnly, hidden;
    } cases[] = {{"ro.txt", true, false}, {".hidden", false, true}};
    for (const auto& c : cases) {
        const auto st = Stat(dir / c.name);
        ASSERT_TRUE(st) << c.name;
        EXPECT_EQ(st->readOnly, c.readOnly) << c.name;
        EXPECT_EQ(st->hidden, c.hidden) << c.name;
        EXPECT_FALSE(st->system) << c.name;
        EXPECT_TRUE(st->archive) << c.name;
        auto file = File::OpenRead(dir / c.name);
        ASSERT_TRUE(file);
        const auto open = file->Stat();
        ASSERT_TRUE(open);
        EXPECT_EQ(open->readOnly, c.readOnly) << c.name;
        EXPECT_EQ(open->hidden, c.hidden) << c.name;
    }
}

TEST(Posix_Links, ListedByTargetDanglingByThemselvesNeverFollowedWhenCleared) {
    TempDir dir;
    const std::string elsewhere = dir / "elsewhere";
    ASSERT_TRUE(MakeDirectory(elsewhere));
    WriteBytes(elsewhere + "/keep.txt", "keep!");
    const std::string listed = dir / "listed";
    ASSERT_TRUE(MakeDirectory(listed));
    ASSERT_EQ(::symlink((elsewhere + "/keep.txt").c_str(), (listed + "/to-file").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (listed + "/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (listed + "/dangling").c_str()), 0);

    auto entries = ListDirectory(listed);
    ASSERT_TRUE(entries);
    std::sort(entries->begin(), entries->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    ASSERT_EQ(entries->size(), 3u);
    const struct {
        const char* name;
        FileType type;
    } expected[] = {{"dangling", FileType::DanglingLink}, {"to-file", FileType::File}, {"to-folder", FileType::Directory}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*entries)[i].name, expected[i].name);
        EXPECT_EQ((*entries)[i].stat.type, expected[i].type) << expected[i].name;
        EXPECT_TRUE((*entries)[i].stat.link) << expected[i].name;
    }
    EXPECT_EQ((*entries)[1].stat.size, 5u) << "a link to a file is described by its target";
    EXPECT_EQ(Stat(listed + "/dangling")->type, FileType::DanglingLink);

    EXPECT_TRUE(IsSameOrInside(listed + "/to-folder/keep.txt", elsewhere)) << "resolved through the link";
    EXPECT_TRUE(IsSameFile(listed + "/to-folder", elsewhere));

    EXPECT_TRUE(ClearTree(listed, false).empty());
    EXPECT_TRUE(test::Names(listed).empty());
    EXPECT_EQ(ReadBytes(elsewhere + "/keep.txt"), "keep!");
}

TEST(Posix_File, NewFilesFollowTheUmaskAndTemporaryOnesToo) {
    TempDir dir;
    const mode_t mask = ::umask(022);
    auto temporary = File::CreateTemporaryBeside(dir / "app.xml");
    ASSERT_TRUE(temporary);
    struct stat st {};
    ASSERT_EQ(::stat(temporary->Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(temporary->Path().rfind(dir / ".app.xml.", 0), 0u) << temporary->Path();
    ::umask(mask);
}

// Sets TZ for one scope and puts the previous value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* zone) {
        if (const char* previous = std::getenv("TZ")) m_previous = previous;
        ::setenv("TZ", zone, 1);
    }
    ~ScopedTz() {
        if (m_previous) ::setenv("TZ", m_previous->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_previous;
};

// Linux keeps it with O_NOATIME; wine cannot keep it on the host's file system.
// What is already under a name a file is created new under, or a lock is taken through,
// is never opened through: a link's target is neither written nor created, a fifo never
// waited on, a folder left as it is.
TEST(Posix_File, CreatingNewAndLockingNeverGoThroughWhatIsThere) {
    TempDir dir;
    WriteBytes(dir / "precious.txt", "precious");
    const auto plant = [&dir](const std::string& kind, const std::string& name) {
        const std::string path = dir / name;
        if (kind == "link") return ::symlink((dir / "precious.txt").c_str(), path.c_str()) == 0;
        if (kind == "dangling") return ::symlink((dir / "created-outside").c_str(), path.c_str()) == 0;
        if (kind == "fifo") return ::mkfifo(path.c_str(), 0644) == 0;
        return ::mkdir(path.c_str(), 0755) == 0;
    };
    for (const std::string kind : {"link", "dangling", "fifo", "folder"}) {
        ASSERT_TRUE(plant(kind, kind + ".tmp")) << kind;
        SysError error;
        EXPECT_FALSE(File::CreateNew(dir / (kind + ".tmp"), &error)) << kind;
        EXPECT_EQ(error.code, EEXIST) << kind;

        ASSERT_TRUE(plant(kind, kind + ".lock")) << kind;
        std::optional<FileLock> lock;
        EXPECT_EQ(FileLock::Take(dir / (kind + ".lock"), lock), FileLock::Outcome::Failed) << kind;
        EXPECT_FALSE(lock) << kind;
    }
    EXPECT_EQ(ReadBytes(dir / "precious.txt"), "precious");
    EXPECT_FALSE(Stat(dir / "created-outside"));
}

// Opening a regular file never goes through a link nor waits on a fifo.
TEST(Posix_File, OpeningARegularFileOpensNothingElse) {
    TempDir dir;
    WriteBytes(dir / "precious.txt", "precious");
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::symlink((dir / "precious.txt").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir / "device-link").c_str()), 0);
    for (const std::string& path : {dir / "link", dir / "dangling", dir / "device-link", fifo, dir.path(),
                                   std::string("/dev/null"), dir / "missing"}) {
        SysError error;
        EXPECT_FALSE(File::OpenRegular(path, &error)) << path;
        EXPECT_FALSE(error.message.empty()) << path;
    }
    auto file = File::OpenRegular(dir / "precious.txt");
    ASSERT_TRUE(file);
    char buffer[16];
    EXPECT_EQ(file->ReadAt(buffer, sizeof buffer, 0), std::optional<std::size_t>(8));
}

TEST(Posix_File, ReadingLeavesTheAccessTime) {
    TempDir dir;
    WriteBytes(dir / "in.bin", "content");
    ASSERT_TRUE(SetFileTimes(dir / "in.bin", 1462356000, 1462356000));
    auto file = File::OpenRead(dir / "in.bin");
    ASSERT_TRUE(file);
    char buffer[16];
    ASSERT_EQ(file->Read(buffer, sizeof buffer), std::optional<std::size_t>(7));
    ASSERT_EQ(file->ReadAt(buffer, sizeof buffer, 0), std::optional<std::size_t>(7));
    file->Close();
    const auto stat = Stat(dir / "in.bin");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->accessTime, 1462356000);
}

TEST(Posix_TimeZone, OffsetsInForceNowFollowTz) {
    const struct {
        const char* zone;
        std::int64_t utc, standard;
        std::int64_t summerShift;  // whatever the season now
    } cases[] = {
        {"UTC0", 0, 0, 0},
        {"Asia/Shanghai", 8 * 3600, 8 * 3600, 0},
        {"Asia/Kolkata", 19800, 19800, 0},
        {"XST3", -3 * 3600, -3 * 3600, 0},
        // Summer time the whole year round: in force now, whatever the date.
        {"XST3XDT,J1/0,J365/25", -2 * 3600, -3 * 3600, 3600},
        {"YST-10YDT-11,J1/0,J365/25", 11 * 3600, 10 * 3600, 3600},
        // Summer time from March to October, in force now or not.
        {"ZST-1ZDT,M3.5.0,M10.5.0/3", -1, -1, 3600},
        {"WST-10:30WDT-11,M10.1.0,M4.1.0", -1, -1, 1800},
        {"VST-2VDT-4,M3.5.0,M10.5.0/3", -1, -1, 7200},
    };
    for (const auto& c : cases) {
        ScopedTz zone(c.zone);
        if (c.utc != -1) {
            EXPECT_EQ(UtcOffsetNow(), std::optional<std::int64_t>(c.utc)) << c.zone;
            EXPECT_EQ(StandardOffsetNow(), std::optional<std::int64_t>(c.standard)) << c.zone;
        }
        EXPECT_EQ(SummerTimeShift(), std::optional<std::int64_t>(c.summerShift)) << c.zone;
    }
}

TEST(Posix_TimeZone, PinningNamesTheLocalZoneOnlyWhenTzIsUnset) {
    {
        ScopedTz zone("Asia/Shanghai");
        PinTimeZone();
        EXPECT_STREQ(std::getenv("TZ"), "Asia/Shanghai");
    }
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    ::unsetenv("TZ");
    PinTimeZone();
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
    if (previous) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
}

// Converters are kept open between calls: a conversion that ended inside a shift state or a
// sequence must not change the next one.
TEST(Posix_CodePages, EachConversionStartsInTheInitialState) {
    EXPECT_EQ(CodePageToUtf8("\x1B$B", "ISO-2022-JP"), "");  // switched to JIS X 0208, never back
    EXPECT_EQ(CodePageToUtf8("AB", "ISO-2022-JP"), "AB");
    EXPECT_EQ(CodePageToUtf8("\xD6", "GBK"), "\xEF\xBF\xBD");  // a lead byte alone at the end
    EXPECT_EQ(CodePageToUtf8("AB", "GBK"), "AB");
    // Its 7-bit bytes are not ASCII: readable in a manifest, never written as entry names.
    EXPECT_FALSE(Utf8ToCodePage("中文", "ISO-2022-JP"));
}

TEST(Posix_Paths, OneFileNameHoldsAtMost255Bytes) {
    std::string name;
    for (int i = 0; i < 85; ++i) name += "中";  // 255 bytes
    EXPECT_TRUE(FitsInOneFileName(name));
    EXPECT_FALSE(FitsInOneFileName(name + "n"));
}

}  // namespace
}  // namespace ferrowind::platform
