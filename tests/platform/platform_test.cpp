// The platform layer through its interface; every test here runs on Linux and on Windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "file.h"
#include "sys.h"
#include "temp_dir.h"

namespace ferrowind::platform {
namespace {

using test::Left;
using test::Names;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Bytes a text-mode file would change: ^Z ends a text file for the C run-time, LF becomes CR LF.
const std::string kBinary = std::string("a\x1A" "b\nc\r\nd\0e\xFF", 12);

TEST(File, BytesGoThroughUnchangedAndRewritesKeepTheWritePosition) {
    TempDir dir;
    const std::string path = dir / "out.bin";
    SysError error;
    {
        auto file = File::Create(path, &error);
        ASSERT_TRUE(file) << error.message;
        ASSERT_TRUE(file->Write("HEADER", 6, &error)) << error.message;
        ASSERT_TRUE(file->Write(kBinary.data(), kBinary.size(), &error)) << error.message;
        ASSERT_TRUE(file->WriteAt("head", 4, 0, &error)) << error.message;  // back to the start...
        ASSERT_TRUE(file->Write("!", 1, &error)) << error.message;          // ...and on at the end
        ASSERT_TRUE(file->Sync(&error)) << error.message;
        const auto st = file->Stat(&error);
        ASSERT_TRUE(st) << error.message;
        // WriteAt overwrites four of the six header bytes and adds none, so the size is the plain
        // sum: 6 for "HEADER", 12 for kBinary (its count takes in the closing NUL of the literal)
        // and 1 for "!", 19 in total.
        EXPECT_EQ(st->size, 6 + kBinary.size() + 1);
        ASSERT_TRUE(file->Close(&error)) << error.message;
        EXPECT_FALSE(file->IsOpen());
    }
    EXPECT_EQ(ReadBytes(path), "headER" + kBinary + "!");

    // Creating again truncates.
    WriteBytes(path, "x");
    EXPECT_EQ(ReadBytes(path), "x");
}

TEST(File, SequentialAndPositionalReads) {
    TempDir dir;
    std::string content;
    // The pattern repeats after 251 bytes, a prime that divides none of the offsets and block
    // sizes below. A read from the wrong place therefore shows: offset 4096 falls 80 bytes into
    // the pattern, not at its start.
    for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 7 % 251);
    WriteBytes(dir / "in.bin", content);
    SysError error;
    auto file = File::OpenRead(dir / "in.bin", &error);
    ASSERT_TRUE(file) << error.message;

    // A read that reaches the end gives what is left (10 of the 100 bytes asked for at 99990), and
    // one that starts at or past the end succeeds with 0 bytes instead of failing.
    const struct {
        std::uint64_t offset;
        std::size_t size;
        std::size_t expected;
    } cases[] = {{0, 10, 10}, {99990, 100, 10}, {100000, 10, 0}, {200000, 10, 0}, {4096, 65536, 65536}};
    for (const auto& c : cases) {
        std::string buffer(c.size, '\0');
        const auto got = file->ReadAt(buffer.data(), c.size, c.offset, &error);
        ASSERT_TRUE(got) << c.offset << ": " << error.message;
        EXPECT_EQ(*got, c.expected) << c.offset;
        // substr throws when its start lies past the end, so the offset is clamped first: 200000
        // becomes 100000, which is allowed and gives an empty string to match the 0 bytes read.
        EXPECT_EQ(buffer.substr(0, *got), content.substr(std::min<std::size_t>(c.offset, content.size()), *got));
    }

    // Blocks read at once from several threads, as large files are packed.
    std::vector<std::string> blocks(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs. The vector has its four strings before the first thread starts, so nothing moves,
        // and each thread touches its own string alone.
        threads.emplace_back([&, i] {
            blocks[i].resize(25000);
            // No error pointer is passed: the threads would otherwise write to the one shared
            // error at the same time.
            const auto got = file->ReadAt(blocks[i].data(), 25000, i * 25000);
            // A failed read empties its block, so the failure reaches the main thread as a
            // mismatch below. An ASSERT in here would only leave the lambda.
            blocks[i].resize(got.value_or(0));
        });
    }
    // The blocks may be read only after the join, and a thread still joinable when the vector is
    // destroyed would end the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(blocks[0] + blocks[1] + blocks[2] + blocks[3], content);

    // Opened anew, so that the sequential read starts at offset 0 whatever the positional reads
    // did to the first handle.
    auto again = File::OpenRead(dir / "in.bin", &error);
    ASSERT_TRUE(again) << error.message;
    std::string sequential;
    // 7000 does not divide 100000, so the last piece is a short one: with full reads, fourteen
    // give 98000 bytes, the next gives 2000, and one more gives 0.
    char buffer[7000];
    for (;;) {
        const auto got = again->Read(buffer, sizeof buffer, &error);
        // This asks whether the optional holds a count, not whether the count is above 0. A
        // failure is an empty optional, while the end of the file is a count of 0, which leaves
        // the loop below.
        ASSERT_TRUE(got) << error.message;
        if (*got == 0) break;
        sequential.append(buffer, *got);
    }
    EXPECT_EQ(sequential, content);
}

TEST(File, MissingFilesAndFoldersFailAsNotFound) {
    TempDir dir;
    SysError error;
    EXPECT_FALSE(File::OpenRead(dir / "missing", &error));
    EXPECT_TRUE(error.NotFound()) << error.code << " " << error.message;
    EXPECT_FALSE(error.message.empty());

    // Cleared before each further call, so that NotFound() cannot be answered by what the call
    // before left behind.
    error = {};
    // Create does not need the file to exist, so it is the missing folder that fails here. Windows
    // has a separate error code for a missing folder on the path, and NotFound() has to cover that
    // one as well.
    EXPECT_FALSE(File::Create(dir / "missing/out.bin", &error));
    EXPECT_TRUE(error.NotFound()) << error.code << " " << error.message;

    error = {};
    EXPECT_FALSE(Stat(dir / "missing", &error));
    EXPECT_TRUE(error.NotFound()) << error.code << " " << error.message;

    error = {};
    EXPECT_FALSE(ListDirectory(dir / "missing", &error));
    EXPECT_TRUE(error.NotFound()) << error.code << " " << error.message;

    EXPECT_FALSE(ReadWholeFile(dir / "missing"));
    EXPECT_FALSE(ReadWholeFile(dir.path())) << "a folder has no content to read";
}

TEST(Stat, TypesSizesAndTimes) {
    TempDir dir;
    WriteBytes(dir / "five.txt", "12345");
    WriteBytes(dir / "empty", "");
    ASSERT_TRUE(MakeDirectory(dir / "sub"));

    const struct {
        const char* name;
        FileType type;
        std::uint64_t size;
    } cases[] = {{"five.txt", FileType::File, 5}, {"empty", FileType::File, 0}, {"sub", FileType::Directory, 0}};
    // Taken as whole seconds since the epoch, the unit of the times in Stat. The 120 seconds
    // allowed below cover the gap between writing and checking and clocks that differ a little.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    for (const auto& c : cases) {
        SysError error;
        const auto st = Stat(dir / c.name, &error);
        ASSERT_TRUE(st) << c.name << ": " << error.message;
        EXPECT_EQ(st->type, c.type) << c.name;
        EXPECT_FALSE(st->link) << c.name;
        // A folder's size and times depend on the file system, so the 0 given for "sub" in the
        // table is never compared.
        if (c.type == FileType::File) {
            EXPECT_EQ(st->size, c.size) << c.name;
            EXPECT_NEAR(static_cast<double>(st->writeTime), static_cast<double>(now), 120) << c.name;
            EXPECT_NEAR(static_cast<double>(st->creationTime), static_cast<double>(now), 120) << c.name;
            EXPECT_FALSE(st->readOnly) << c.name;
            EXPECT_FALSE(st->hidden) << c.name;
            EXPECT_FALSE(st->system) << c.name;
        }
    }
}

// A new last-write time leaves the other times alone; a missing file fails as not found.
TEST(SetLastWriteTime, SetsTheWriteTimeOnly) {
    TempDir dir;
    WriteBytes(dir / "built.dll", "bytes");
    // The three times differ, so a mix-up shows: 1462356000 is the write time that must give way
    // to 1767603600, and 1400000000 is the access time that must survive the second call.
    ASSERT_TRUE(SetFileTimes(dir / "built.dll", 1462356000, 1400000000));
    ASSERT_TRUE(SetLastWriteTime(dir / "built.dll", 1767603600));
    const auto st = Stat(dir / "built.dll");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->writeTime, 1767603600);
    EXPECT_EQ(st->accessTime, 1400000000);
    SysError error;
    EXPECT_FALSE(SetLastWriteTime(dir / "missing.dll", 1767603600, &error));
    EXPECT_TRUE(error.NotFound()) << error.message;
}

// What NamesIgnoreCase says is what the file system does with a name in another letter case.
TEST(NamesIgnoreCase, AsTheFileSystemFindsNames) {
    TempDir dir;
    WriteBytes(dir / "Tool.zip", "archive");
    // Both sides are compared instead of expecting one answer: where letter case counts, the
    // lookup fails and the function must say false; where it does not, both are true.
    EXPECT_EQ(Stat(dir / "tool.zip").has_value(), NamesIgnoreCase());
}

TEST(ListDirectory, NamesTypesAndSizesWithoutDots) {
    TempDir dir;
    WriteBytes(dir / "中文名.dll", "abc");
    WriteBytes(dir / "with space.txt", "");
    WriteBytes(dir / "README", "readme");
    ASSERT_TRUE(MakeDirectory(dir / "folder"));
    // Lies one level down, so it would turn up as a fifth entry if the listing went into
    // subfolders.
    WriteBytes(dir / "folder" + kPathSeparator + "inside.txt", "not listed");

    SysError error;
    auto entries = ListDirectory(dir.path(), &error);
    ASSERT_TRUE(entries) << error.message;
    // The system lists in no fixed order. Names compare as unsigned bytes, so the expected order
    // is "R" (0x52), "f" (0x66), "w" (0x77) and then the Chinese name, which starts with 0xE4 in
    // UTF-8.
    std::sort(entries->begin(), entries->end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    // Must stop the test when it fails: the loop below uses the entry index for the four expected
    // rows and would read past them.
    ASSERT_EQ(entries->size(), 4u) << "before the empty folder is made";
    const struct {
        const char* name;
        FileType type;
        std::uint64_t size;
    } expected[] = {{"README", FileType::File, 6},
                    {"folder", FileType::Directory, 0},
                    {"with space.txt", FileType::File, 0},
                    {"中文名.dll", FileType::File, 3}};
    for (std::size_t i = 0; i < entries->size(); ++i) {
        EXPECT_EQ((*entries)[i].name, expected[i].name);
        EXPECT_EQ((*entries)[i].stat.type, expected[i].type) << expected[i].name;
        if (expected[i].type == FileType::File) {
            EXPECT_EQ((*entries)[i].stat.size, expected[i].size) << expected[i].name;
        }
    }

    // A file is not a folder to list.
    EXPECT_FALSE(ListDirectory(dir / "README"));
    // An empty folder lists as nothing, not as a failure.
    ASSERT_TRUE(MakeDirectory(dir / "empty"));
    const auto empty = ListDirectory(dir / "empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(Paths, AbsoluteFormsResolveDotsOnTheText) {
    TempDir dir;
    ASSERT_TRUE(MakeDirectory(dir / "a"));
    const auto cwd = CurrentDirectory();
    ASSERT_TRUE(cwd);
    const std::string sep(1, kPathSeparator);

    // The folder "missing" is never made, so the ".." after it can only be resolved on the text;
    // asking the file system would fail there. The "/" of TempDir binds tighter than "+", so the
    // first part is a whole path and the rest is appended to it.
    const auto absolute = AbsolutePath(dir / "a" + sep + "." + sep + "missing" + sep + ".." + sep + "b");
    ASSERT_TRUE(absolute);
    EXPECT_EQ(*absolute, dir / "a" + sep + "b");

    const auto relative = AbsolutePath("x" + sep + "y");
    ASSERT_TRUE(relative);
    std::string expected = *cwd;
    // A root folder already ends in its separator, as "/" or "C:\" does, and a second one would
    // spoil the comparison.
    if (!IsPathSeparator(expected.back())) expected += kPathSeparator;
    EXPECT_EQ(*relative, expected + "x" + sep + "y");
}

TEST(File, ReadFromStorageGivesTheBytesWrittenAndRefusesFolders) {
    TempDir dir;
    // Empty, shorter than a sector, past one, and past the read size by an odd tail.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4097}, (std::size_t{1} << 20) + 3}) {
        std::string bytes(size, '\0');
        // The value is cut to its low eight bits. Seven times the index alone would repeat after
        // 256 bytes and make each sector look the same; the slowly growing second term makes a
        // repeated or swapped sector show.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        std::string name = "f";  // built up in place: g++ 12 warns falsely (-Wrestrict) of "f" + a temporary
        name += std::to_string(size);
        const std::string path = dir / name;
        SysError error;
        auto file = File::Create(path, &error);
        ASSERT_TRUE(file) << error.message;
        // The chain stops at the first step that fails, so the message printed belongs to that
        // step. The data is synced and the file closed before it is read back.
        ASSERT_TRUE(file->Write(bytes.data(), bytes.size(), &error) && file->Sync(&error) && file->Close(&error))
            << error.message;
        std::string read;
        // The content may come in several pieces, so the callback appends; returning true asks for
        // the next one.
        EXPECT_TRUE(ReadFromStorage(path, [&read](const void* data, std::size_t n) {
            read.append(static_cast<const char*>(data), n);
            return true;
        }, &error)) << error.message;
        EXPECT_EQ(read, bytes) << size;
        // A callback that returns false must make the whole read fail. The empty file is left out,
        // as it has no bytes for the callback to refuse.
        if (size > 0) {
            EXPECT_FALSE(ReadFromStorage(path, [](const void*, std::size_t) { return false; })) << size;
        }
    }
    ASSERT_TRUE(MakeDirectory(dir / "sub"));
    SysError error;
    EXPECT_FALSE(ReadFromStorage(dir / "sub", [](const void*, std::size_t) { return true; }, &error));
    EXPECT_FALSE(ReadFromStorage(dir / "missing", [](const void*, std::size_t) { return true; }, &error));
    EXPECT_TRUE(error.NotFound()) << error.message;
}

TEST(Paths, NativeSeparatorsOnly) {
    // Both expected forms stand in the table and the build picks its column here. On Linux a
    // backslash is an ordinary character in a name and must stay; on Windows each slash turns into
    // one.
    const bool windows = kPathSeparator == '\\';
    const struct {
        const char* given;
        const char* onLinux;
        const char* onWindows;
    } cases[] = {
        {"../server4/myapp/test\\data.zip", "../server4/myapp/test\\data.zip", "..\\server4\\myapp\\test\\data.zip"},
        {"//server/share/app", "//server/share/app", "\\\\server\\share\\app"},
        {"\\\\?\\C:\\x/y", "\\\\?\\C:\\x/y", "\\\\?\\C:\\x\\y"},
        {"plain", "plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(NativeSeparators(c.given), windows ? c.onWindows : c.onLinux) << c.given;
}

TEST(Paths, SameOrInsideAndIdentity) {
    TempDir dir;
    ASSERT_TRUE(MakeDirectory(dir / "a"));
    ASSERT_TRUE(MakeDirectory(dir / "ab"));
    ASSERT_TRUE(MakeDirectory(dir / "a" + kPathSeparator + "b"));
    const std::string sep(1, kPathSeparator);
    // The path through "b", ".." and ".." begins with the text of "a" but ends up in its sibling
    // "ab", so comparing text before resolving the dots would give the wrong answer.
    const struct {
        std::string inner, outer;
        bool inside;
    } cases[] = {
        {dir / "a", dir / "a", true},
        {dir / "a" + sep + "b", dir / "a", true},
        {dir / "a" + sep + "b" + sep + "not-yet", dir / "a", true},  // need not exist
        {dir / "a" + sep + "b" + sep + ".." + sep + ".." + sep + "ab", dir / "a", false},
        {dir / "ab", dir / "a", false},  // a shared prefix is no folder
        {dir / "a", dir / "a" + sep + "b", false},
        {dir / "a" + sep, dir / "a", true},
        {dir / "a", dir / "a" + sep, true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSameOrInside(c.inner, c.outer), c.inside) << c.inner << " in " << c.outer;

    // Needs the folder "b" to exist, since the file system itself may walk through it before going
    // back up.
    EXPECT_TRUE(IsSameFile(dir / "a", dir / "a" + sep + "b" + sep + ".."));
    EXPECT_FALSE(IsSameFile(dir / "a", dir / "ab"));
    // Equal text is not enough: with no file there, there is no identity to compare.
    EXPECT_FALSE(IsSameFile(dir / "missing", dir / "missing"));
    // Both sides are resolved because the temporary folder may itself be reached through a link.
    // The last part, "x", does not exist and is still carried over.
    EXPECT_EQ(ResolvedPath(dir / "a" + sep + "b" + sep + ".." + sep + "x"), ResolvedPath(dir / "a") + sep + "x");
}

TEST(Files, AtomicReplaceCopyAndRemove) {
    TempDir dir;
    // Far longer than the three bytes that replace it, so any old content left behind would show.
    // The copy below does the same with 5000 bytes.
    WriteBytes(dir / "app.xml", std::string(10000, 'o'));
    SysError error;
    // The file is made in the target's own folder because a rename is atomic only within one file
    // system.
    auto temporary = File::CreateTemporaryBeside(dir / "app.xml", &error);
    ASSERT_TRUE(temporary) << error.message;
    const std::string temporaryPath = temporary->Path();
    EXPECT_NE(temporaryPath, dir / "app.xml");
    ASSERT_TRUE(temporary->Write("new", 3, &error)) << error.message;
    ASSERT_TRUE(temporary->Sync(&error)) << error.message;
    // Closed before the replacement, as Windows can refuse to rename a file that is still open.
    ASSERT_TRUE(temporary->Close(&error)) << error.message;
    EXPECT_EQ(Names(dir.path()).size(), 2u) << "the temporary file lies beside the target";

    // An existing target is replaced: a plain rename would refuse on Windows.
    ASSERT_TRUE(AtomicReplace(temporaryPath, dir / "app.xml", &error)) << error.message;
    EXPECT_EQ(ReadBytes(dir / "app.xml"), "new");
    // The temporary name must be gone too: the file was moved over the target, not copied.
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"app.xml"});

    WriteBytes(dir / "copy.zip", std::string(5000, 'x'));
    ASSERT_TRUE(CopyFileTo(dir / "app.xml", dir / "copy.zip", &error)) << error.message;
    EXPECT_EQ(ReadBytes(dir / "copy.zip"), "new");
    EXPECT_FALSE(CopyFileTo(dir / "missing", dir / "copy2.zip"));

    ASSERT_TRUE(RemoveFile(dir / "copy.zip", &error)) << error.message;
    EXPECT_FALSE(RemoveFile(dir / "copy.zip", &error));
    EXPECT_TRUE(error.NotFound()) << error.message;
}

TEST(ClearTree, EmptiesNestedTreesAndKeepsOrRemovesTheFolder) {
    for (const bool removeDirectory : {false, true}) {
        TempDir dir;
        // A folder inside the temporary one, so that it can be removed itself while TempDir keeps
        // its own.
        const std::string root = dir / "test";
        const std::string sep(1, kPathSeparator);
        ASSERT_TRUE(MakeDirectory(root));
        WriteBytes(root + sep + "a.zip", "a");
        WriteBytes(root + sep + "中文.zip", "c");
        std::string deep = root;
        // Forty levels add 310 characters to the path (ten of 7 and thirty of 8, separators
        // included), which is past the classic Windows limit of 260.
        for (int i = 0; i < 40; ++i) {
            deep += sep + "level" + std::to_string(i);
            ASSERT_TRUE(MakeDirectory(deep));
        }
        WriteBytes(deep + sep + "bottom.bin", "b");

        EXPECT_EQ(Left(ClearTree(root, removeDirectory)), std::vector<std::string>{});
        const auto st = Stat(root);
        // The folder must still exist exactly when its removal was not asked for.
        EXPECT_EQ(st.has_value(), !removeDirectory);
        if (!removeDirectory) {
            EXPECT_TRUE(Names(root).empty());
        }
    }
}

// The selector spares what it keeps, and only directly inside the folder cleared.
TEST(ClearTree, KeepsWhatTheSelectorKeepsAtTheTopOnly) {
    TempDir dir;
    const std::string sep(1, kPathSeparator);
    const std::string root = dir / "test";
    ASSERT_TRUE(MakeDirectory(root));
    ASSERT_TRUE(MakeDirectory(root + sep + "sub"));
    for (const char* name : {"keep.me", "first.xml", "then.zip", "sub/keep.me"})
        WriteBytes(root + sep + name, name);
    // The selector is given a bare name, so it could not tell the two "keep.me" files apart. That
    // the one in "sub" goes shows it is not asked below the top level, where keeping a file would
    // also keep "sub" from being removed.
    const ClearSelector select = [](std::string_view name) {
        return name == "keep.me" ? ClearOrder::Keep : name == "first.xml" ? ClearOrder::First : ClearOrder::Then;
    };
    EXPECT_EQ(Left(ClearTree(root, false, select)), std::vector<std::string>{});
    // Shows what was removed and what was spared; the order between First and Then leaves no trace
    // here.
    EXPECT_EQ(Names(root), std::vector<std::string>{"keep.me"});
}

// A lock is held by one taker at a time, in this process too, and is free again once let go.
TEST(FileLock, OneHolderAtATime) {
    TempDir dir;
    std::optional<FileLock> first, second;
    ASSERT_EQ(FileLock::Take(dir / "x.lock", first), FileLock::Outcome::Held);
    // A second taker is turned away at once instead of waiting, and its optional stays empty, so
    // it holds nothing to let go of.
    EXPECT_EQ(FileLock::Take(dir / "x.lock", second), FileLock::Outcome::Busy);
    EXPECT_FALSE(second);
    // Destroying the FileLock is what frees the lock; there is no separate call for it in this
    // test.
    first.reset();
    EXPECT_EQ(FileLock::Take(dir / "x.lock", second), FileLock::Outcome::Held);
    SysError error;
    // A lock file that cannot be made is Failed, not Busy, so a caller can tell a wrong path from
    // a lock that will come free.
    EXPECT_EQ(FileLock::Take(dir / ("missing" + std::string(1, kPathSeparator) + "x.lock"), first, &error), FileLock::Outcome::Failed);
    EXPECT_TRUE(error.NotFound()) << error.message;
}

TEST(ClearTree, EmptyAndMissingPathsTouchNothing) {
    TempDir dir;
    WriteBytes(dir / "keep.txt", "k");
    // An empty path must not be taken for the current folder, and a missing folder counts as
    // already cleared: neither is reported as a failure.
    EXPECT_TRUE(ClearTree("", false).empty());
    EXPECT_TRUE(ClearTree("", true).empty());
    EXPECT_TRUE(ClearTree(dir / "missing", false).empty());
    EXPECT_TRUE(ClearTree(dir / "missing", true).empty());
    EXPECT_EQ(ReadBytes(dir / "keep.txt"), "k");

    // A file given as the folder is reported, and stays.
    const auto failures = ClearTree(dir / "keep.txt", true);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, dir / "keep.txt");
    // The failure comes at the opening step, before anything is removed, which is why the file
    // survives even with removal of the folder asked for.
    EXPECT_EQ(failures[0].step, ClearStep::OpenDirectory);
    EXPECT_FALSE(failures[0].error.message.empty());
    EXPECT_EQ(ReadBytes(dir / "keep.txt"), "k");
}

TEST(Paths, OneFileNameHoldsAtMost255Characters) {
    TempDir dir;
    // Plain ASCII, so that one character is one unit on both systems: Linux counts bytes in a
    // name, Windows UTF-16 units.
    const std::string longest(255, 'n'), tooLong(256, 'n');
    EXPECT_TRUE(FitsInOneFileName(longest));
    EXPECT_FALSE(FitsInOneFileName(tooLong));
    // The check says what the file system does.
    EXPECT_TRUE(File::Create(dir / longest));
    EXPECT_FALSE(File::Create(dir / tooLong));
}

TEST(Process, ExecutableAndCurrentFolder) {
    SysError error;
    const auto exe = ExecutablePath(&error);
    ASSERT_TRUE(exe) << error.message;
    const auto st = Stat(*exe);
    ASSERT_TRUE(st) << *exe;
    EXPECT_EQ(st->type, FileType::File);
    // Only a part is looked for, since the folder and an ".exe" ending differ. The name is that of
    // the test program, so renaming the program breaks this check.
    EXPECT_NE(exe->find("platform_tests"), std::string::npos) << *exe;

    const auto cwd = CurrentDirectory(&error);
    ASSERT_TRUE(cwd) << error.message;
    // Compared as files and not as text, because one path is absolute and the other is a dot.
    EXPECT_TRUE(IsSameFile(*cwd, "."));
}

TEST(CodePages, FromUtf8) {
    const struct {
        const char* text;
        const char* codePage;
        std::string expected;
    } cases[] = {
        {"中文.dll", "CP936", "\xD6\xD0\xCE\xC4.dll"},
        {"中文", "GBK", "\xD6\xD0\xCE\xC4"},
        {"café", "windows-1252", "caf\xE9"},
        {"café", "ISO-8859-1", "caf\xE9"},
        {"€uro", "ISO-8859-1", "?uro"},          // no look-alike, one "?"
        {"a😀b", "CP936", "a?b"},                 // one "?" for a character beyond the BMP
        {"ÀÉ", "CP936", "??"},                    // no best fit to A and E
        {"plain", "CP936", "plain"},
        {"é", "UTF-8", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SysError error;
        const auto converted = Utf8ToCodePage(c.text, c.codePage, &error);
        // A character that cannot be written is no failure: the call succeeds and the "?" stands
        // in the result. Only an unknown code page fails, as checked after the loop.
        ASSERT_TRUE(converted) << c.text << " " << c.codePage << ": " << error.message;
        EXPECT_EQ(*converted, c.expected) << c.text << " in " << c.codePage;
    }
    SysError error;
    EXPECT_FALSE(Utf8ToCodePage("x", "NO-SUCH-CODEPAGE", &error));
    EXPECT_FALSE(error.message.empty());
}

TEST(CodePages, ToUtf8) {
    // The bytes are std::string with a given length where UTF-16 brings zero bytes, which would
    // end a plain C string early. The bytes EF BF BD are U+FFFD in UTF-8, which stands for what
    // cannot be read: 41 00 42 gives "A" and then one such mark for the lone last byte.
    const struct {
        std::string bytes;
        const char* encoding;
        std::string expected;
    } cases[] = {
        {"\xD6\xD0\xCE\xC4", "GBK", "中文"},
        {"\xD6\xD0\xCE\xC4", "GB2312", "中文"},
        {"\xD6\xD0\xCE\xC4", "CP936", "中文"},
        {"caf\xE9", "ISO-8859-1", "café"},
        {"\x80", "windows-1252", "€"},
        // Bytes the code page leaves undefined, whatever the system's table makes of them; a
        // byte undefined as a lead byte may still end a character.
        {"a\x81", "windows-1252", "a\xEF\xBF\xBD"},
        {"\xFF<", "GBK", "\xEF\xBF\xBD<"},
        {"\x81\x80", "GBK", "亐"},
        {"\x80", "CP936", "€"},  // the euro sign both systems' tables have, and an old manifest may hold
        {std::string("\x2D\x4E\x41\x00", 4), "UTF-16LE", "中A"},
        {std::string("\x4E\x2D\x00\x41", 4), "UTF-16BE", "中A"},
        {std::string("\x3D\xD8\x00\xDE", 4), "UTF-16LE", "😀"},
        {std::string("\x41\x00\x42", 3), "UTF-16LE", "A\xEF\xBF\xBD"},  // cut inside a unit
        {"", "GBK", ""},
    };
    for (const auto& c : cases) {
        // Reading accepts UTF-16, which Utf8ToCodePage refuses to write.
        const auto converted = CodePageToUtf8(c.bytes, c.encoding);
        ASSERT_TRUE(converted) << c.encoding;
        EXPECT_EQ(*converted, c.expected) << c.encoding;
    }
    EXPECT_FALSE(CodePageToUtf8("x", "NO-SUCH-ENCODING"));
}

TEST(Process, ArgumentsAsUtf8) {
    char name[] = "platform_tests";
    // Ends in a null pointer, as the array given to main does.
    char* argv[] = {name, nullptr};
    const auto arguments = Utf8Arguments(1, argv);
    // Must stop the test when it fails, since the next line reads the first element.
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("platform_tests"), std::string::npos) << arguments[0];
}

}  // namespace
}  // namespace ferrowind::platform
