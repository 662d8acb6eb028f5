#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_files.h"
#include "zip_cause.h"
#include "zip_causes.h"
#include "zip_writer.h"

using namespace ferrowind;
using ferrowind::test::Cause;
using ferrowind::test::TempDir;
using ferrowind::test::WriteFile;

namespace {

// The command line prints these accounts: each kind keeps its English text to the byte.
TEST(ZipCause, EnglishAccountOfEveryKind)
{
    using K = ZipCauseKind;
    const std::string a = "/w/t/a.zip";
    const std::string s = "/w/s/a.exe";
    const std::string enospc = "No space left on device";
    const struct {
        ZipCause cause;
        std::string expected;
    } cases[] = {
        {Cause(K::None), ""},
        {Cause(K::EmptyName), "the entry name is empty"},
        {Cause(K::NameHasNul), "the entry name contains a NUL character"},
        {Cause(K::NameNotUtf8, {}, {}, {}, {}, 3), "the entry name is not valid UTF-8 (byte 3)"},
        {Cause(K::UnknownCodePage, {}, {}, "CP9", "Invalid argument"), "unknown code page 'CP9': Invalid argument"},
        {Cause(K::NameTooLong, {}, "x.txt", "CP936", {}, 259), "the entry name 'x.txt' takes more than 259 bytes in CP936"},
        {Cause(K::NameConvertsToNothing, {}, {}, "CP936"), "the entry name converts to nothing in CP936"},
        {Cause(K::SourceNotOpened, {}, s, {}, "Permission denied"), "cannot open source '" + s + "': Permission denied"},
        {Cause(K::SourceNotExamined, {}, s, {}, "I/O error"),
         "cannot read the attributes of source '" + s + "': I/O error"},
        {Cause(K::SourceNotAFile, {}, s), "source '" + s + "' is not a regular file"},
        {Cause(K::SourceTooLarge, {}, s, {}, {}, 4294967296),
         "source '" + s + "' (4294967296 bytes) is too large for a ZIP archive without ZIP64"},
        {Cause(K::SourceNotRead, {}, s, {}, "Input/output error"), "cannot read source '" + s + "': Input/output error"},
        {Cause(K::SourceGrewTooLarge, {}, s), "source '" + s + "' grew past 4 GiB: too large for a ZIP archive without ZIP64"},
        {Cause(K::SourceOverfillsArchive, a, s),
         "'" + a + "' would pass 4 GiB with '" + s + "': too large for a ZIP archive without ZIP64"},
        {Cause(K::ArchiveTooLarge), "the output would pass 4 GiB: too large for a ZIP archive without ZIP64"},
        {Cause(K::ArchiveNotCreated, a, {}, {}, enospc), "cannot create archive '" + a + "': " + enospc},
        {Cause(K::ArchiveNotWritten, a, {}, {}, enospc), "cannot write '" + a + "': " + enospc},
        {Cause(K::ArchiveNotWritten), "cannot write the output"},
        {Cause(K::ArchiveNotRewritten, a), "cannot rewrite past the end of '" + a + "': Invalid argument"},
        {Cause(K::ArchiveNotClosed, a, {}, {}, enospc), "cannot close '" + a + "': " + enospc},
        {Cause(K::ArchiveClosedTwice, a), "cannot close '" + a + "': the archive is already closed"},
        {Cause(K::EarlierWriteFailed, a), "an earlier write to '" + a + "' failed"},
        {Cause(K::ArchiveIncomplete, a), "the archive '" + a + "' is incomplete: an earlier write failed"},
        {Cause(K::TooManyEntries), "too many entries for a ZIP archive without ZIP64"},
        {Cause(K::CompressorFailed, {}, {}, "deflate", "stream error", -2), "deflate failed: zlib code -2 (stream error)"},
        {Cause(K::CompressorFailed, {}, {}, "deflateInit2", {}, -4), "deflateInit2 failed: zlib code -4"},
        {Cause(K::WriterClosed, a), "the writer for '" + a + "' is closed"},
        {Cause(K::WriterClosedTwice, a), "the writer for '" + a + "' is already closed"},
        {Cause(K::EntryStillOpen), "an entry of the output is still being added"},
        {Cause(K::NoEntryBegun, a), "no entry of '" + a + "' was begun"},
        {Cause(K::EntryNotFullyPacked, a), "an entry of '" + a + "' was finished before all its data was packed"},
        {Cause(K::OutputIncomplete), "the output lacks a write, rewrite or close function"},
        {Cause(K::OutOfMemory), "out of memory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZipCauseText(c.cause), c.expected) << static_cast<int>(c.cause.kind);
}

// A failing call leaves its cause for this thread: the kind, and the file or archive it concerns.
TEST(ZipCause, FailuresLeaveTheirCause)
{
    TempDir dir;
    const std::string archive = dir / "a.zip";
    const std::string present = dir / "present.txt";
    const std::string missing = dir / "missing.txt";
    WriteFile(present, "data");
    const std::string longName(300, 'n');

    // Packs `name` from `source` into a fresh archive; the cause of AddFile.
    const auto add = [&](const std::string& name, const std::string& source, const std::string& codepage) {
        auto writer = ZipWriter::Create(archive, codepage);
        EXPECT_TRUE(writer) << ZipWriter::LastErrorDetail();
        if (writer) {
            EXPECT_NE(writer->AddFile(name, source), ZipWriter::kOk);
        }
        return ZipWriter::LastErrorCause();
    };
    // The same over an output that refuses every write; the cause of AddFile, or of Close.
    const auto refused = [&](bool close) {
        ZipSink sink{[](const void*, std::size_t) { return false; },
                     [](std::uint64_t, const void*, std::size_t) { return false; }, [] { return true; }};
        auto writer = ZipWriter::Create(std::move(sink));
        EXPECT_NE(writer->AddFile("a.txt", present), ZipWriter::kOk);
        if (close) {
            EXPECT_NE(writer->Close(), ZipWriter::kOk);
        }
        return ZipWriter::LastErrorCause();
    };

    const struct {
        const char* label;
        std::function<ZipCause()> fail;
        ZipCauseKind kind;
        std::string archive;
        std::string path;
        bool system;  // the system's own text is kept
    } cases[] = {
        {"missing source", [&] { return add("m.txt", missing, "CP936"); }, ZipCauseKind::SourceNotOpened, {}, missing,
         true},
        {"empty name", [&] { return add("", present, "CP936"); }, ZipCauseKind::EmptyName, {}, {}, false},
        {"name not UTF-8", [&] { return add("a\xff.txt", present, "CP936"); }, ZipCauseKind::NameNotUtf8, {}, {},
         false},
        {"name too long", [&] { return add(longName, present, "CP936"); }, ZipCauseKind::NameTooLong, {}, longName,
         false},
        {"unknown code page", [&] { return add("a.txt", present, "NO-SUCH-CODEPAGE"); },
         ZipCauseKind::UnknownCodePage, {}, {}, true},
        {"archive not created",
         [&] {
             EXPECT_FALSE(ZipWriter::Create(dir / "no/such/folder/a.zip"));
             return ZipWriter::LastErrorCause();
         },
         ZipCauseKind::ArchiveNotCreated, dir / "no/such/folder/a.zip", {}, true},
        {"write refused", [&] { return refused(false); }, ZipCauseKind::ArchiveNotWritten, {}, {}, false},
        {"closed after a refused write", [&] { return refused(true); }, ZipCauseKind::ArchiveIncomplete, {}, {},
         false},
    };
    for (const auto& c : cases) {
        const ZipCause cause = c.fail();
        EXPECT_EQ(cause.kind, c.kind) << c.label << ": " << ZipWriter::LastErrorDetail();
        EXPECT_EQ(cause.archive, c.archive) << c.label;
        EXPECT_EQ(cause.path, c.path) << c.label;
        EXPECT_EQ(!cause.system.empty(), c.system) << c.label << ": " << cause.system;
        EXPECT_EQ(ZipWriter::LastErrorDetail(), ZipCauseText(cause)) << c.label;
    }

    // Details of kinds with a number or a code page.
    EXPECT_EQ(add("ab\xff", present, "CP936").number, 2);
    const ZipCause tooLong = add(longName, present, "CP936");
    EXPECT_EQ(tooLong.number, 259);
    EXPECT_EQ(tooLong.name, "CP936");
    EXPECT_EQ(add("a.txt", present, "NO-SUCH-CODEPAGE").name, "NO-SUCH-CODEPAGE");

    // Success clears the cause.
    auto writer = ZipWriter::Create(archive);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->AddFile("p.txt", present), ZipWriter::kOk);
    EXPECT_EQ(ZipWriter::LastErrorCause().kind, ZipCauseKind::None);
    EXPECT_EQ(writer->Close(), ZipWriter::kOk);
}

}  // namespace
