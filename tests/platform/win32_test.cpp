// Windows only: real attributes, long paths, reserved names, links and junctions, the zone.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "file.h"
#include "sys.h"
#include "temp_dir.h"
#include "win32/gb18030.h"

namespace ferrowind::platform {
namespace {

using test::Left;
using test::Names;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                        static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(n));
    return L"\\\\?\\" + wide;
}

// Wine keeps no archive bit of its own: every file it reports carries one.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

TEST(Windows_Stat, AttributesAreTheFileSystemsOwn) {
    TempDir dir;
    const struct {
        DWORD attributes;
        bool readOnly, hidden, system, archive;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, false, false, false, false},
        {FILE_ATTRIBUTE_READONLY, true, false, false, false},
        {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, false, true, false, true},
        {FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, true, false, true, true},
    };
    int i = 0;
    for (const auto& c : cases) {
        std::string name = "f";  // built up in place: g++ 12 warns falsely about "f" + a temporary
        name += std::to_string(i++) + ".txt";
        const std::string path = dir / name;
        WriteBytes(path, "x");
        ASSERT_TRUE(::SetFileAttributesW(Wide(path).c_str(), c.attributes)) << path;
        const auto st = Stat(path);
        ASSERT_TRUE(st) << path;
        EXPECT_EQ(st->readOnly, c.readOnly) << path;
        EXPECT_EQ(st->hidden, c.hidden) << path;
        EXPECT_EQ(st->system, c.system) << path;
        if (!UnderWine()) {
            EXPECT_EQ(st->archive, c.archive) << path;
        }
        auto file = File::OpenRead(path);
        ASSERT_TRUE(file) << path;
        const auto open = file->Stat();
        ASSERT_TRUE(open) << path;
        EXPECT_EQ(open->readOnly, c.readOnly) << path;
        EXPECT_EQ(open->hidden, c.hidden) << path;
        EXPECT_EQ(open->system, c.system) << path;
    }
    // Read-only, hidden and system files all go, and so does a read-only folder.
    ASSERT_TRUE(MakeDirectory(dir / "ro-folder"));
    WriteBytes(dir / "ro-folder\\inside.txt", "i");
    ASSERT_TRUE(::SetFileAttributesW(Wide(dir / "ro-folder").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Left(ClearTree(dir.path(), false)), std::vector<std::string>{});
    EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(Windows_Paths, LongPathsAndEitherSeparator) {
    TempDir dir;
    std::string deep = dir.path();
    while (deep.size() < 400) {
        deep += "\\a-rather-long-folder-name-for-the-limit";
        ASSERT_TRUE(MakeDirectory(deep)) << deep.size();
    }
    const std::string file = deep + "\\文件.bin";
    WriteBytes(file, "long");
    EXPECT_EQ(ReadBytes(file), "long");
    ASSERT_TRUE(Stat(file));
    EXPECT_EQ(Names(deep), std::vector<std::string>{"文件.bin"});
    ASSERT_TRUE(CopyFileTo(file, deep + "\\copy.bin"));
    ASSERT_TRUE(AtomicReplace(deep + "\\copy.bin", file));
    EXPECT_EQ(ReadBytes(file), "long");

    std::string forward = file;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    EXPECT_EQ(ReadBytes(forward), "long");
    const auto absolute = AbsolutePath(forward);
    ASSERT_TRUE(absolute);
    EXPECT_EQ(*absolute, file) << "separators made native";

    EXPECT_EQ(Left(ClearTree(dir.path(), false)), std::vector<std::string>{});
    EXPECT_TRUE(Names(dir.path()).empty());
}

// Folders as a user types them: trailing, doubled and forward separators, and a path that
// already carries the long-path prefix.
TEST(Windows_Paths, TrailingDoubledAndForwardSeparators) {
    TempDir dir;
    ASSERT_TRUE(MakeDirectory(dir / "three"));
    ASSERT_TRUE(MakeDirectory(dir / "four"));
    const struct {
        std::string typed;  // the folder as typed
        std::string plain;  // the same folder, plainly written
    } cases[] = {
        {dir / "one\\", dir / "one"},
        {dir / "two\\\\", dir / "two"},
        {dir / "three/sub/", dir / "three\\sub"},
        {dir / "four//x", dir / "four\\x"},
        {"\\\\?\\" + dir.path() + "\\\\five\\", dir / "five"},
    };
    for (const auto& c : cases) {
        SysError error;
        ASSERT_TRUE(MakeDirectory(c.typed, &error)) << c.typed << ": " << error.message;
        WriteBytes(c.typed + "\\\\f.txt", "f");
        EXPECT_EQ(ReadBytes(c.plain + "\\f.txt"), "f") << c.typed;
        const auto st = Stat(c.typed, &error);
        ASSERT_TRUE(st) << c.typed << ": " << error.message;
        EXPECT_EQ(st->type, FileType::Directory) << c.typed;
        EXPECT_TRUE(CanListDirectory(c.typed, &error)) << c.typed << ": " << error.message;
        EXPECT_EQ(Names(c.typed), std::vector<std::string>{"f.txt"}) << c.typed;
        EXPECT_TRUE(IsSameFile(c.typed, c.plain)) << c.typed;

        EXPECT_EQ(Left(ClearTree(c.typed, false)), std::vector<std::string>{}) << c.typed;
        EXPECT_TRUE(Names(c.plain).empty()) << c.typed;
        EXPECT_EQ(Left(ClearTree(c.typed, true)), std::vector<std::string>{}) << c.typed;
        EXPECT_FALSE(Stat(c.plain)) << c.typed << " removed";
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"four", "three"}));
}

TEST(Windows_Paths, ReservedNamesAreOrdinaryFilesInsideAFolder) {
    TempDir dir;
    for (const char* name : {"nul.txt", "CON", "aux.dll"}) {
        WriteBytes(dir / name, name);
        EXPECT_EQ(ReadBytes(dir / name), name) << name;
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"CON", "aux.dll", "nul.txt"}));
    EXPECT_EQ(Left(ClearTree(dir.path(), false)), std::vector<std::string>{});
    EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(Windows_Paths, SameOrInsideIgnoresCase) {
    TempDir dir;
    ASSERT_TRUE(MakeDirectory(dir / "Folder"));
    EXPECT_TRUE(IsSameOrInside(dir / "FOLDER\\sub", dir / "folder"));
    EXPECT_TRUE(IsSameFile(dir / "FOLDER", dir / "folder"));
}

// A junction made by hand: the reparse data of a mount point.
bool MakeJunction(const std::string& link, const std::string& target) {
    if (!::CreateDirectoryW(Wide(link).c_str(), nullptr)) return false;
    HANDLE h = ::CreateFileW(Wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + Wide(target).substr(4);
    const auto substituteBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    std::vector<BYTE> buffer(64 + 2 * substituteBytes);
    auto* header = reinterpret_cast<WORD*>(buffer.data());
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    const WORD dataLength = static_cast<WORD>(8 + substituteBytes + 2 + 2);
    header[2] = dataLength;        // ReparseDataLength
    header[4] = 0;                 // SubstituteNameOffset
    header[5] = substituteBytes;   // SubstituteNameLength
    header[6] = static_cast<WORD>(substituteBytes + 2);  // PrintNameOffset
    header[7] = 0;                 // PrintNameLength
    std::memcpy(buffer.data() + 16, substitute.data(), substituteBytes);
    DWORD returned = 0;
    const BOOL ok = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), 8 + dataLength, nullptr, 0,
                                      &returned, nullptr);
    ::CloseHandle(h);
    return ok != 0;
}

TEST(Windows_Links, JunctionsAndSymbolicLinksAreRemovedAsLinks) {
    TempDir dir;
    const std::string elsewhere = dir / "elsewhere";
    ASSERT_TRUE(MakeDirectory(elsewhere));
    WriteBytes(elsewhere + "\\keep.txt", "keep");
    const std::string cleared = dir / "cleared";
    ASSERT_TRUE(MakeDirectory(cleared));
    MakeJunction(cleared + "\\junction", elsewhere);
    ::CreateSymbolicLinkW(Wide(cleared + "\\symlink").c_str(), Wide(elsewhere).c_str(),
                          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Wine (8.0) accepts a junction's reparse data yet keeps a plain folder, and makes no
    // symbolic link to a folder: only what really became a link is checked.
    int links = 0;
    const auto entries = ListDirectory(cleared);
    ASSERT_TRUE(entries);
    for (const auto& entry : *entries) {
        const auto st = Stat(cleared + "\\" + entry.name);
        ASSERT_TRUE(st) << entry.name;
        if (!st->link) continue;
        ++links;
        EXPECT_TRUE(entry.stat.link) << entry.name;
        EXPECT_EQ(entry.stat.type, FileType::Directory) << entry.name;
        EXPECT_EQ(st->type, FileType::Directory) << entry.name;
    }
    if (links == 0) {
        ClearTree(cleared, false);
        GTEST_SKIP() << "this system made neither a junction nor a symbolic link";
    }

    EXPECT_EQ(Left(ClearTree(cleared, false)), std::vector<std::string>{});
    EXPECT_TRUE(Names(cleared).empty());
    EXPECT_EQ(ReadBytes(elsewhere + "\\keep.txt"), "keep") << "a link's target is never touched";
}

TEST(Windows_File, ArchiveIsSharedWithNobodyAndSourcesWithReadersOnly) {
    TempDir dir;
    auto archive = File::Create(dir / "a.zip");
    ASSERT_TRUE(archive);
    SysError error;
    EXPECT_FALSE(File::OpenRead(dir / "a.zip", &error)) << "the archive being written is not shared";
    // The system's words and the one way on: the program holding the file must close it.
    EXPECT_EQ(error.code, ERROR_SHARING_VIOLATION);
    EXPECT_NE(error.message.find("(close the program that has the file open, then try again)"), std::string::npos)
        << error.message;
    ASSERT_TRUE(archive->Close());

    auto source = File::OpenRead(dir / "a.zip");
    ASSERT_TRUE(source);
    EXPECT_TRUE(File::OpenRead(dir / "a.zip")) << "readers share a source";
    EXPECT_FALSE(File::Create(dir / "a.zip")) << "a source being read is not written meanwhile";
}

// The zone comes from the system, never from the C run-time's reading of TZ. Under wine the
// system zone is the one the TZ variable named when wine started, so CTest starts the tests
// in a zone without summer time; on Windows itself the case is skipped.
TEST(Windows_TimeZone, OffsetsOfTheSystemZone) {
    const char* zone = std::getenv("TZ");
    if (!UnderWine() || !zone || std::string(zone) != "Asia/Kolkata")
        GTEST_SKIP() << "needs wine started with TZ=Asia/Kolkata";
    EXPECT_EQ(UtcOffsetNow(), std::optional<std::int64_t>(19800));
    EXPECT_EQ(StandardOffsetNow(), std::optional<std::int64_t>(19800));
}

// Opening a regular file opens no folder, device or symbolic link. Wine (8.0) shows Unix
// links as the files they point at and may make no symbolic link of its own: then only the
// folder and the device are checked.
TEST(Windows_File, OpeningARegularFileOpensNothingElse) {
    TempDir dir;
    WriteBytes(dir / "precious.txt", "precious");
    ::CreateSymbolicLinkW(Wide(dir / "link.zip").c_str(), Wide(dir / "precious.txt").c_str(),
                          SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    std::vector<std::string> refused = {dir.path(), "NUL", dir / "missing"};
    const auto link = Stat(dir / "link.zip");
    if (link && link->link) refused.push_back(dir / "link.zip");
    for (const auto& path : refused) {
        SysError error;
        EXPECT_FALSE(File::OpenRegular(path, &error)) << path;
        EXPECT_NE(error.code, 0) << path;
    }
    auto file = File::OpenRegular(dir / "precious.txt");
    ASSERT_TRUE(file);
    char buffer[16];
    EXPECT_EQ(file->ReadAt(buffer, sizeof buffer, 0), std::optional<std::size_t>(8));
}

TEST(Windows_Paths, OneFileNameHoldsAtMost255Utf16Units) {
    std::string chinese, emoji;
    for (int i = 0; i < 255; ++i) chinese += "中";   // 765 bytes, 255 units
    for (int i = 0; i < 127; ++i) emoji += "😀";     // two units each
    EXPECT_TRUE(FitsInOneFileName(chinese));
    EXPECT_FALSE(FitsInOneFileName(chinese + "n"));
    EXPECT_TRUE(FitsInOneFileName(emoji + "n"));
    EXPECT_FALSE(FitsInOneFileName(emoji + "😀"));
}

// Where the system has no GB18030 tables (wine), code page 936 writes GB18030's own bytes for
// what it carries, and the rest is refused as a character the code page lacks: never other bytes.
TEST(Windows_CodePages, Gb18030ThroughCodePage936) {
    const struct {
        const wchar_t* text;
        std::string bytes;
    } written[] = {
        {L"\x4E2D\x6587.dll", "\xD6\xD0\xCE\xC4.dll"},
        {L"\x20AC", "\xA2\xE3"},                           // 0x80 alone in code page 936
        {L"\xD83D\xDE00", "\x94\x39\xFC\x36"},               // beyond the BMP: counted in order
        {L"\x00F6", "?"},                                  // four bytes within the BMP
        {L"\xE000", "?"},                                  // private use
        {L"\x1E3F\xFE10", "??"},                            // where code page 936 has private use
        {L"\xD840\xDC87", "?"},                             // U+20087: two bytes in GB18030
        {L"a\xD800" L"b", "a?b"},                            // a lone surrogate
    };
    for (const auto& c : written)
        EXPECT_EQ(win32::WideToGb18030(c.text), c.bytes) << c.bytes;
    const struct {
        std::string bytes;
        const wchar_t* text;
    } read[] = {
        {"\xD6\xD0\xCE\xC4.dll", L"\x4E2D\x6587.dll"},
        {"\xA2\xE3", L"\x20AC"},
        {"\x80|\xFF", L"\xFFFD|\xFFFD"},
        {"\x94\x39\xFC\x36", L"\xD83D\xDE00"},
        {"\x81\x30\x8B\x36", L"\xFFFD"},                    // four bytes within the BMP
        {"\xA6\xD9", L"\xFFFD"},                             // private use in code page 936
        {"\xD6", L"\xFFFD"},                                 // cut after a lead byte
        {"\xE3\x32\x9A\x36", L"\xFFFD"},                    // past U+10FFFF
    };
    for (const auto& c : read)
        EXPECT_EQ(win32::Gb18030ToWide(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace ferrowind::platform
