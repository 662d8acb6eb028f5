/*
 * Pins the English accounts of the archive writer's causes and of the archive reader's problems.
 * Both tests go through a table of values, turn each into text with a function from cli_texts.h
 * and compare it whole with the expected string. The writer's causes are built with the helper
 * Cause from zip_causes.h, which lets a row name only the parts its kind needs, while the reader's
 * problems are just a kind and at times a number. The tests share nothing and need no order.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli_texts.h"
#include "zip_causes.h"

using namespace ferrowind;
using ferrowind::test::Cause;

namespace {

// The command line prints these accounts: each kind keeps its English text to the byte.
TEST(ZipCause, EnglishAccountOfEveryKind)
{
    using K = ZipCauseKind;
    // Archive, source and system text are shared by the rows. Archive and source have different
    // paths, so a text that took the wrong one of the two would not match.
    const std::string a = "/w/t/a.zip";
    const std::string s = "/w/s/a.exe";
    const std::string enospc = "No space left on device";
    // As the rows use it, Cause takes after the kind the archive, the source or entry name, the
    // code page or zlib function, the system's text and a number. The slots go by position, so {}
    // holds the place of one that is not needed: NameNotUtf8 skips four to reach its byte offset
    // 3.
    const struct {
        // Parts left out change the sentence. ArchiveNotWritten with a path and a reason gives
        // "cannot write '/w/t/a.zip': No space left on device", and without them "cannot write the
        // output". CompressorFailed with -2 and a text ends in "(stream error)", while with -4 and
        // no text the brackets must go too.
        ZipCause cause;
        // SourceTooLarge expects 4294967296, which is 2 to the power of 32 and so one more than a
        // 32-bit size can hold. The number must travel through the cause in a wider type, or the
        // text would show 0.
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
        {Cause(K::SourceEndedEarly, {}, s), "cannot read source '" + s + "': the file ended early"},
        {Cause(K::SourceChangedWhileCopied, {}, a), "cannot read source '" + a + "': it changed while its data was copied"},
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
        {Cause(K::SourceChanged, {}, s), "source '" + s + "' is still being written: it changed while it was read"},
    };
    // The kind is printed as its number, which together with the two strings leads to the failing
    // row.
    for (const auto& c : cases)
        EXPECT_EQ(ZipCauseText(c.cause), c.expected) << static_cast<int>(c.cause.kind);
}

// The archive reader's accounts reach the summary line, verify's lines and its JSON details:
// each kind keeps its English text to the byte.
TEST(ZipProblem, EnglishAccountOfEveryKind)
{
    using P = ZipProblemKind;
    // Only the header kinds carry a number, and it is printed as given: 1 gives "central header
    // 1", with no shift by one. 65536 is one more than 16 bits can hold, so a number cut down to
    // 16 bits would show as 0 here.
    const struct {
        ZipProblem problem;
        std::string expected;
    } cases[] = {
        {{P::None}, ""},
        {{P::TooShort}, "too short for an archive"},
        {{P::NotRead}, "cannot be read"},
        {{P::NoEndRecord}, "no end record"},
        {{P::Zip64EndMisplaced}, "ZIP64 end record is not where its locator says"},
        {{P::DirectoryMisplaced}, "central directory is not where the end record says"},
        {{P::DirectoryTooLarge}, "central directory too large"},
        {{P::TooManyEntries}, "more entries than the central directory holds"},
        {{P::HeaderBroken, 1}, "central header 1 is broken"},
        {{P::HeaderBroken, 65536}, "central header 65536 is broken"},
        {{P::HeaderZip64Broken, 2}, "central header 2 has a broken ZIP64 field"},
        {{P::NoLocalHeader}, "no local header where the central directory says"},
        {{P::LocalHeaderDisagrees}, "local header does not match the central directory"},
        {{P::DataPastEnd}, "data runs past the end of the file"},
    };
    // None must give an empty text, so callers can append the account without a check of their own
    // for that kind.
    for (const auto& c : cases)
        EXPECT_EQ(ZipProblemText(c.problem), c.expected) << static_cast<int>(c.problem.kind);
}

}  // namespace
