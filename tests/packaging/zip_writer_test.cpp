/*
 * Packs small, large, sparse and missing sources with ZipWriter and checks the resulting archives
 * field by field. Table-driven suites cover header fields, names, times and refused sources, with
 * helpers from zip_test_support.h that parse the bytes independently of the writer. Output
 * failures come from BudgetSink, an in-memory ZipSink that stops accepting bytes at a chosen
 * point. Large entries also go through the split calls: BeginFile, then PackBlock on several
 * threads until it returns false, FinishFile once the threads are joined, then Close. The bytes
 * must equal those of AddFile.
 */
#include "zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host_tool.h"
#include "sys.h"
#include "time_zone.h"
#include "zip_test_support.h"

namespace {

using namespace zip_test;
using ferrowind::ZipSink;
namespace platform = ferrowind::platform;
namespace test = ferrowind::test;


// The method follows the last suffix of the entry name, in either case of letters: 0 (stored) for
// .ZIP, .Tgz and .z, 8 (deflated) otherwise. In "upper_zip" the source is called just "pack", so
// the choice cannot come from the source name. A dot in a folder name does not count as a suffix.
const EntryCase kEntryCases[] = {
    {"text", "notes.txt", "notes.txt", kText, false, "notes.txt", "notes.txt", 8, kWritable},
    {"upper_zip", "PACK.ZIP", "pack", kText, false, "PACK.ZIP", "PACK.ZIP", 0, kWritable},
    {"mixed_tgz", "bundle.Tgz", "bundle", kText, false, "bundle.Tgz", "bundle.Tgz", 0, kWritable},
    {"lower_z", "old.z", "old", kText, false, "old.z", "old.z", 0, kWritable},
    {"suffix_not_last", "archive.zip.bak", "bak", kText, false, "archive.zip.bak", "archive.zip.bak",
     8, kWritable},
    {"dot_in_folder", "dir.gz/file", "file", kText, false, "dir.gz/file", "dir.gz/file", 8, kWritable},
    {"no_dot", "README", "README", kText, false, "README", "README", 8, kWritable},
    {"empty", "a.txt", "a.txt", "", false, "a.txt", "a.txt", 8, kWritable},
    {"read_only", "tool.dll", "tool.dll", kText, true, "tool.dll", "tool.dll", 8, kReadOnly},
    {"backslash", "bin\\tool.dll", "tool2.dll", kText, false, "bin/tool.dll", "bin/tool.dll", 8,
     kWritable},
    {"chinese", "表格.txt", "cn.txt", kText, false, "\xB1\xED\xB8\xF1.txt", "表格.txt", 8, kWritable},
    // 誠 is D5 5C in CP936: its second byte must survive the backslash rule.
    {"trail_byte_5c", "dir\\誠.txt", "cn5c.txt", kText, false, "dir/\xD5\x5C.txt", "dir/誠.txt", 8,
     kWritable},
    {"unmappable", "a😀b.txt", "emoji.txt", kText, false, "a?b.txt", "a?b.txt", 8, kWritable},
    {"large_stored", "big.zip", "big.zip", RandomBytes(700 * 1024, 7), false, "big.zip", "big.zip", 0,
     kWritable},
    // Output in whole compressor-buffer chunks, larger than anything else written.
    {"incompressible_deflated", "noise.bin", "noise.bin", RandomBytes(700 * 1024, 11), false, "noise.bin",
     "noise.bin", 8, kWritable},
    {"large_deflated", "big.log", "big.log", Text(60000, 3), false, "big.log", "big.log", 8, kWritable},
    // Deflated in blocks: text and noise across block boundaries, a short last block.
    {"blocks", "pack.dat", "pack.dat", Text(70000, 4) + RandomBytes(1500 * 1024, 5) + Text(20000, 6), false,
     "pack.dat", "pack.dat", 8, kWritable},
    {"blocks_exactly_at_threshold", "edge.dat", "edge.dat",
     Text(80000, 8).substr(0, ZipWriter::kBlockThreshold), false, "edge.dat", "edge.dat", 8, kWritable},
    {"large_stored_stays_stored", "huge.zip", "huge.zip", RandomBytes(ZipWriter::kBlockThreshold + 5, 12), false,
     "huge.zip", "huge.zip", 0, kWritable},
};

// Takes the archive, the expected name as hex, the source and the method. Hex keeps non-ASCII
// names and backslashes out of the shell's and the console encoding's way. testzip returns the
// first entry with a bad CRC, or None.
const char* const kCheckScript = R"(import sys, zipfile
path, name, source, method = sys.argv[1], bytes.fromhex(sys.argv[2]).decode('utf-8'), sys.argv[3], int(sys.argv[4])
with zipfile.ZipFile(path, metadata_encoding='cp936') as z:
    bad = z.testzip()
    assert bad is None, 'bad CRC in %r' % bad
    assert z.namelist() == [name], z.namelist()
    info = z.infolist()[0]
    assert info.compress_type == method, info.compress_type
    with open(source, 'rb') as f:
        assert z.read(info) == f.read(), 'content differs'
)";

// Rows that the Linux-only tests instantiate for EntryLayout run through this body too when both
// are linked into one program. A new row must therefore suit the fixed expectations here: one
// entry, kMtime and kAtime as times, and UTC as the zone.
TEST_P(EntryLayout, EveryFieldAsTheUpdaterReadsIt) {
    const EntryCase& c = GetParam();
    const test::ScopedTimeZone utc("UTC");
    FERROWIND_REQUIRE_ZONE(utc, "UTC");
    TempDir dir;
    const std::string source = dir / c.sourceName;
    WriteFile(source, c.content);
    // Must come after the write, which would set the times to now, and before the read-only flag,
    // which could get in the way of changes.
    SetTimes(source, kMtime, kAtime);
    if (c.readOnly) test::SetReadOnly(source, true);
    const std::string archive = dir / "out.zip";
    // A remainder of these 5000 bytes would lie behind the end record of a smaller archive, and
    // `complete` would turn false because the parser did not reach the end.
    WriteFile(archive, std::string(5000, 'x'));  // must be replaced, not overwritten in place

    auto writer = ZipWriter::Create(archive);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->AddFile(c.entryName, source), ZipWriter::kOk) << LastErrorText();
    ASSERT_EQ(writer->Close(), ZipWriter::kOk) << LastErrorText();
    EXPECT_EQ(LastErrorText(), "");

    const Bytes zip = ReadFile(archive);
    const OneEntryArchive a = Parse(zip);
    ASSERT_TRUE(a.complete);
    const std::size_t n = c.storedName.size();
    const bool stored = c.method == 0;
    // Computed from the content in memory, so an error made while the writer reads the source
    // shows up as a different CRC.
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(c.content.data()), static_cast<uInt>(c.content.size())));
    const Bytes name(c.storedName.begin(), c.storedName.end());
    const std::uint32_t ctime = CreationTime(source);

    EXPECT_EQ(a.local.signature, 0x04034B50u);
    EXPECT_EQ(a.local.versionNeeded, 20);
    // Bit 1 is the hint for a high deflate level and has no meaning for stored data. Bit 3 must
    // stay clear: sizes and CRC are then in the local header itself, which Parse needs to find the
    // end of the data.
    EXPECT_EQ(a.local.flags, stored ? 0 : 2);
    EXPECT_EQ(a.local.method, c.method);
    // The field counts seconds in steps of two, so 7 becomes 3: 5 << 11 | 6 << 5 | 3 = 0x28C3.
    EXPECT_EQ(a.local.time, 0x28C3);  // 05:06:06
    // Years count from 1980: 41 << 9 | 3 << 5 | 4 = 0x5264.
    EXPECT_EQ(a.local.date, 0x5264);  // 2021-03-04
    EXPECT_EQ(a.local.crc, crc);
    EXPECT_EQ(a.local.uncompressedSize, c.content.size());
    EXPECT_EQ(a.local.nameLength, n);
    // 2 bytes of ID, 2 of size, 1 of flags and three times of 4 bytes: 17. The size byte in the
    // field says 13, as it leaves out the ID and itself.
    EXPECT_EQ(a.local.extraLength, 17);
    EXPECT_EQ(a.local.name, name);
    EXPECT_EQ(a.local.extra, Concat({{0x55, 0x54, 13, 0, 7}, Le32(kMtime), Le32(kAtime), Le32(ctime)}));
    if (stored) {
        EXPECT_EQ(a.data, Bytes(c.content.begin(), c.content.end()));
    }
    // An empty deflate stream still takes 10 bits: the last-block bit, two bits for fixed codes
    // and seven zero bits for end of block. Rounded up, that is the two bytes 03 00.
    if (c.content.empty()) {
        EXPECT_EQ(a.data, (Bytes{0x03, 0x00}));
    }

    EXPECT_EQ(a.central.signature, 0x02014B50u);
    EXPECT_EQ(a.central.versionMadeBy, 0x0B17);
    EXPECT_EQ(a.central.versionNeeded, 20);
    EXPECT_EQ(a.central.flags, a.local.flags);
    EXPECT_EQ(a.central.method, c.method);
    EXPECT_EQ(a.central.time, a.local.time);
    EXPECT_EQ(a.central.date, a.local.date);
    EXPECT_EQ(a.central.crc, crc);
    EXPECT_EQ(a.central.compressedSize, a.local.compressedSize);
    EXPECT_EQ(a.central.uncompressedSize, a.local.uncompressedSize);
    EXPECT_EQ(a.central.nameLength, n);
    // The central copy holds the last write alone: 4 + 1 + 4 = 9 bytes. Its flag byte stays 7
    // because it describes the times present in the local field.
    EXPECT_EQ(a.central.extraLength, 9);
    EXPECT_EQ(a.central.commentLength, 0);
    EXPECT_EQ(a.central.disk, 0);
    EXPECT_EQ(a.central.internal, 0);
    // The high half is a Unix mode and the low byte holds DOS attributes. kWritable is 0100600
    // with the archive bit 0x20; kReadOnly is 0100400 with 0x21, which adds the read-only bit.
    EXPECT_EQ(a.central.external, c.attributes);
    EXPECT_EQ(a.central.offset, 0u);
    EXPECT_EQ(a.central.name, name);
    EXPECT_EQ(a.central.extra, Concat({{0x55, 0x54, 5, 0, 7}, Le32(kMtime)}));

    const std::size_t data = a.data.size();
    EXPECT_EQ(a.end.signature, 0x06054B50u);
    EXPECT_EQ(a.end.disk, 0);
    EXPECT_EQ(a.end.directoryDisk, 0);
    EXPECT_EQ(a.end.entriesOnDisk, 1);
    EXPECT_EQ(a.end.entries, 1);
    // A central header has 46 fixed bytes, plus the name and 9 of extra field: 55 + n. The
    // directory starts behind 30 fixed bytes, the name, 17 of extra field and the data: 47 + n +
    // data. With the 22-byte end record the total is 124 + 2n + data; for "README", n is 6 and the
    // directory takes 61 bytes.
    EXPECT_EQ(a.end.directorySize, 55 + n);
    EXPECT_EQ(a.end.directoryOffset, 47 + n + data);
    EXPECT_EQ(a.end.commentLength, 0);
    EXPECT_EQ(zip.size(), 124 + 2 * n + data);

    const std::string script = dir / "check.py";
    WriteFile(script, kCheckScript);
    const auto python = test::RunHostTool("/usr/bin/python3 " + test::ShellQuoted(script) + " " +
                                          test::ShellQuoted(archive) + " " + Hex(c.shownName) + " " +
                                          test::ShellQuoted(source) + " " + std::to_string(c.method));
    // The field checks above have run by now, so a plain return keeps their result instead of
    // marking the test as skipped.
    if (!python) return;  // no independent readers where host programs cannot be run
    EXPECT_EQ(python->status, 0) << python->output;
    const auto unzip = test::RunHostTool("unzip -tqq " + test::ShellQuoted(archive));
    EXPECT_EQ(unzip->status, 0) << unzip->output;
    const auto zipinfo = test::RunHostTool("zipinfo -v " + test::ShellQuoted(archive));
    EXPECT_EQ(zipinfo->status, 0) << zipinfo->output;
    // The text has to match zipinfo's column spacing exactly. "no" confirms that no data
    // descriptor follows the data.
    EXPECT_NE(zipinfo->output.find("extended local header:                          no"),
              std::string::npos)
        << zipinfo->output;
    EXPECT_NE(zipinfo->output.find("subfield with ID 0x5455 (universal time)"), std::string::npos)
        << zipinfo->output;
}

// Labels become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Sources, EntryLayout, testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.label); });


// DOS fields are held within 1980-01-01 00:00:00 and 2107-12-31 23:59:58. The Unix time is limited
// separately, by its year and with the time of day kept: 20:17:40 in 1969 becomes 73060, that time
// on 1970-01-01, and 04:05:06 in 2040 becomes 2145845106, that time on 2037-12-31. A result that
// still lies before the epoch is written as 0xFFFFFFFF.
const TimeCase kTimeCases[] = {
    {"utc", "UTC", 1614834367, 0x28C3, 0x5264, 1614834367},
    // 02:00:01 UTC is 10:00:01 at +8; the odd second is dropped.
    {"local_odd_second", "<+08>-8", 1589680801, 0x5000, 0x50B1, 1589680801},
    {"before_1980", "UTC", 170856000, 0x0000, 0x0021, 170856000},
    {"before_1970", "UTC", -14182940, 0x0000, 0x0021, 73060},
    {"after_2037", "UTC", 2211854706, 0x20A3, 0x7843, 2145845106},
    {"after_2107", "UTC", 4417977600, 0xBF7D, 0xFF9F, 2145830400},
    // 03:00 local on 1970-01-01 at +5 lies before the epoch.
    {"before_epoch_after_shift", "<+05>-5", -7200, 0x0000, 0x0021, 0xFFFFFFFF},
};

// Each zone's cases run in a test started in that zone.
class TimeFields : public testing::TestWithParam<const char*> {};

TEST_P(TimeFields, DosAndUnixTimes) {
    const test::ScopedTimeZone zone(GetParam());
    FERROWIND_REQUIRE_ZONE(zone, GetParam());
    int ran = 0;
    for (const TimeCase& c : kTimeCases) {
        if (std::strcmp(c.tz, GetParam()) != 0) continue;
        // An ASSERT that fails in there returns from the helper alone, so the remaining rows of
        // the zone still run.
        CheckTimeFields(c);
        ++ran;
    }
    // Catches a zone in the list below that matches no row; such a test would otherwise pass
    // without checking anything.
    EXPECT_GT(ran, 0);
}

// These strings must equal the `tz` texts of the table. A row whose zone is absent here would not
// run in any of the instances.
INSTANTIATE_TEST_SUITE_P(InZone, TimeFields, testing::Values("UTC", "<+08>-8", "<+05>-5"), test::ZoneLabel);

// Every year is read back with the standard offset the zone has now, never the one it had
// then: a zone without summer time gives the file's UTC time whatever the year.
class StandardOffset : public testing::TestWithParam<const char*> {};

TEST_P(StandardOffset, UnixTimesUseTheStandardOffsetInForceNow) {
    const test::ScopedTimeZone zone(GetParam());
    FERROWIND_REQUIRE_ZONE(zone, GetParam());
    struct Case {
        const char* tz;
        std::time_t fileTime;  // UTC seconds
        long standardOffset;   // the zone's standard offset now, seconds east of UTC
    };
    // The offsets are those of the present, so a country that changes its standard time needs its
    // rows updated, whatever the date in the row.
    const Case cases[] = {
        {"Asia/Shanghai", 583761600, 8 * 3600},    // 1988-07-01: summer time then
        {"Asia/Shanghai", 1610712000, 8 * 3600},   // 2021-01-15
        {"Europe/Moscow", 1341144000, 3 * 3600},   // 2012-07-01: UTC+4 all year then
        {"Europe/Moscow", 1105790400, 3 * 3600},   // 2005-01-15
        {"Europe/Moscow", 1120219200, 3 * 3600},   // 2005-07-01: summer time then
        {"Europe/Berlin", 1326628800, 1 * 3600},   // 2012-01-15
        {"Europe/Berlin", 1341144000, 1 * 3600},   // 2012-07-01
        {"America/Caracas", 1275393600, -4 * 3600},  // 2010-06-01: UTC-4:30 then
        {"America/Caracas", 1591012800, -4 * 3600},  // 2020-06-01
    };
    TempDir dir;
    const std::string source = dir / "t.txt";
    WriteFile(source, "x");
    // The expected value depends on the day the test runs. For Berlin in winter the offset is 3600
    // and the file's own time comes back; in summer it is 7200, so the expected value is fileTime
    // + 7200 - 3600, one hour later.
    const auto offsetNow = platform::UtcOffsetNow();
    ASSERT_TRUE(offsetNow);
    int ran = 0;
    for (const Case& c : cases) {
        if (std::strcmp(c.tz, GetParam()) != 0) continue;
        ++ran;
        // Shifted by the offset in force now (summer time included), read back as standard.
        const auto expected = static_cast<std::uint32_t>(c.fileTime + *offsetNow - c.standardOffset);
        SetTimes(source, c.fileTime, c.fileTime);
        const std::string archive = dir / "t.zip";
        auto writer = ZipWriter::Create(archive);
        ASSERT_TRUE(writer);
        ASSERT_EQ(writer->AddFile("t.txt", source), ZipWriter::kOk) << LastErrorText();
        ASSERT_EQ(writer->Close(), ZipWriter::kOk);
        const OneEntryArchive a = Parse(ReadFile(archive));
        ASSERT_TRUE(a.complete);
        const Bytes unix = Le32(expected);
        // Offsets 0 to 4 hold ID, size and flags, so 5 to 13 are last write and last access, both
        // set to fileTime above. The creation time behind them is left out, since the test does
        // not set it.
        EXPECT_EQ(Bytes(a.local.extra.begin() + 5, a.local.extra.begin() + 13), Concat({unix, unix}))
            << c.tz << " " << c.fileTime;
        EXPECT_EQ(Bytes(a.central.extra.begin() + 5, a.central.extra.end()), unix) << c.tz << " " << c.fileTime;
    }
    EXPECT_GT(ran, 0);
}

INSTANTIATE_TEST_SUITE_P(InZone, StandardOffset,
                         testing::Values("Asia/Shanghai", "Europe/Moscow", "Europe/Berlin", "America/Caracas"),
                         test::ZoneLabel);

struct NameCase {
    const char* label;
    std::string name;
    std::string codepage;
    // Expected both as the result of AddFile and from LastError right after it.
    std::uint32_t expected;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.label; }

// The limit of 259 applies to the bytes in the code page, not to the UTF-8 input: 129 double-byte
// characters and an "a" make 2 * 129 + 1 = 259 and pass, though they take 388 bytes in UTF-8. An
// unmappable character counts as the one "?" it turns into. The explicit length 7 keeps the NUL,
// at which a plain literal would end.
const NameCase kNameCases[] = {
    {"empty", "", "CP936", ZipWriter::kBadArgument},
    {"invalid_utf8", "a\xC3(.txt", "CP936", ZipWriter::kBadArgument},
    {"encoded_surrogate", "a\xED\xA0\x80.txt", "CP936", ZipWriter::kBadArgument},
    {"nul_inside", std::string("a\0b.txt", 7), "CP936", ZipWriter::kBadArgument},
    {"unknown_codepage", "a.txt", "NO-SUCH-CODEPAGE", ZipWriter::kBadArgument},
    {"ascii_259", std::string(259, 'a'), "CP936", ZipWriter::kOk},
    {"ascii_260", std::string(260, 'a'), "CP936", ZipWriter::kBadArgument},
    {"double_byte_259", Repeat("表", 129) + "a", "CP936", ZipWriter::kOk},
    {"double_byte_260", Repeat("表", 130), "CP936", ZipWriter::kBadArgument},
    {"unmappable_260", Repeat("😀", 260), "CP936", ZipWriter::kBadArgument},
};

class EntryNames : public testing::TestWithParam<NameCase> {};

TEST_P(EntryNames, RejectedNamesLeaveNoTrace) {
    const NameCase& c = GetParam();
    TempDir dir;
    const std::string source = dir / "s.txt";
    WriteFile(source, "content");
    const std::string archive = dir / "n.zip";
    auto writer = ZipWriter::Create(archive, c.codepage);
    // Holds for the unknown code page as well: Create accepts it, and AddFile is the call that
    // reports it.
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->AddFile(c.name, source), c.expected);
    EXPECT_EQ(ZipWriter::LastError(), c.expected);
    EXPECT_EQ(LastErrorText().empty(), c.expected == ZipWriter::kOk);
    // A refused name does not spoil the writer: Close succeeds and leaves a valid archive without
    // entries, so not even a part of a header was written.
    ASSERT_EQ(writer->Close(), ZipWriter::kOk);
    const Bytes zip = ReadFile(archive);
    if (c.expected == ZipWriter::kOk) {
        const OneEntryArchive a = Parse(zip);
        ASSERT_TRUE(a.complete);
        // Both accepted rows are built to land exactly on the limit.
        EXPECT_EQ(a.local.nameLength, 259);
    } else {
        EXPECT_EQ(zip, kEmptyArchive);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, EntryNames, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.label); });


// A null detail stands for the system's not-found text. In the last row the size is 4294967246,
// below 0xFFFFFFFF, but the local header adds 30 + 8 + 17 = 55 bytes and ends the data at
// 4294967301, past 2^32. The .zip name matters there: stored data has a known size, so the entry
// can be refused before its header is written.
const SourceCase kSourceCases[] = {
    {"missing", "m.txt", "missing.txt", Prepare::kNothing, 0, ZipWriter::kOpenFailed, nullptr, true},
    {"directory", "d.txt", "folder", Prepare::kDirectory, 0, ZipWriter::kOpenFailed, "not a regular file",
     true},
    {"over_4gib", "huge.bin", "huge.bin", Prepare::kSparse, std::uint64_t{1} << 32, ZipWriter::kWriteFailed,
     "too large for a ZIP archive without ZIP64", true},
    // 0xFFFFFFFF in a size field marks a ZIP64 size: the largest size is one byte less.
    {"ffffffff_bytes", "max.bin", "max.bin", Prepare::kSparse, 0xFFFFFFFFu, ZipWriter::kWriteFailed,
     "(4294967295 bytes) is too large for a ZIP archive without ZIP64", true},
    // Stored data of this size fits its own field, but the archive would pass 4 GiB.
    {"stored_past_4gib", "huge.zip", "huge.zip", Prepare::kSparse, (std::uint64_t{1} << 32) - 50,
     ZipWriter::kWriteFailed, "too large for a ZIP archive without ZIP64", true},
};

class SourceFailures : public testing::TestWithParam<SourceCase> {};

TEST_P(SourceFailures, ReportedAndNotListed) {
    const SourceCase& c = GetParam();
    TempDir dir;
    const std::string source = c.source[0] == '/' ? c.source : dir / c.source;
    switch (c.prepare) {
        case Prepare::kNothing:
            break;
        case Prepare::kDirectory: {
            test::MakeDirectories(source);
            // Windows refuses to open a folder as a file before the writer can look at it.
            platform::SysError refused;
            if (!platform::File::OpenRead(source, &refused)) {
                // The parameter is const, so a copy is changed. Where opening itself fails, the
                // expected detail is the system's message taken from `refused`, not "not a regular
                // file".
                SourceCase opened = c;
                opened.detail = nullptr;
                CheckSourceFailure(opened, source, dir, refused.message);
                return;
            }
            break;
        }
        case Prepare::kSparse: {
            // One zero byte at the end: the rest stays a hole that takes no space.
            auto file = platform::File::Create(source);
            ASSERT_TRUE(file);
            // The offset sparseSize - 1 makes the file exactly sparseSize bytes long, which the
            // rows close to the limit depend on.
            ASSERT_TRUE(file->WriteAt("", 1, c.sparseSize - 1));
            ASSERT_TRUE(file->Close());
            break;
        }
    }
    CheckSourceFailure(c, source, dir);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceFailures, testing::ValuesIn(kSourceCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ZipWriterCreate, MissingDirectoryCreatesNothing) {
    TempDir dir;
    const std::string missing = dir / "missing";
    const std::string archive = missing + "/a.zip";
    EXPECT_FALSE(ZipWriter::Create(archive));
    EXPECT_EQ(ZipWriter::LastError(), ZipWriter::kOpenFailed);
    EXPECT_NE(LastErrorText().find(archive), std::string::npos) << LastErrorText();
    EXPECT_NE(LastErrorText().find(test::NotFoundText(archive)), std::string::npos)
        << LastErrorText();
    // The writer must not create parent folders on its own when the archive cannot be opened.
    EXPECT_FALSE(test::Exists(missing));
}

TEST(ZipWriterCreate, ResultIsPerThread) {
    TempDir dir;
    const std::string good = dir / "a.zip";
    std::uint32_t otherThread = ZipWriter::kOk;
    auto writer = ZipWriter::Create(good);
    ASSERT_TRUE(writer);
    std::thread failing([&] {
        ZipWriter::Create(dir / "missing/b.zip");
        otherThread = ZipWriter::LastError();
    });
    // Joining first puts the other thread's failure before the checks and makes reading
    // `otherThread` free of a race. The kOk below is what Create left on this thread.
    failing.join();
    EXPECT_EQ(otherThread, ZipWriter::kOpenFailed);
    EXPECT_EQ(ZipWriter::LastError(), ZipWriter::kOk);
    EXPECT_EQ(LastErrorText(), "");
    EXPECT_EQ(writer->Close(), ZipWriter::kOk);
}

// Accepts `budget` bytes over write and rewrite together, then refuses everything.
struct BudgetSink {
    // The default is practically unlimited, which lets a first run measure in `used` how many
    // bytes a complete archive costs.
    std::size_t budget = SIZE_MAX;
    bool throwOnFailure = false;
    bool closeResult = true;
    Bytes bytes;
    std::size_t used = 0;
    int closes = 0;

    // `used` does not exceed `budget`, so the subtraction cannot wrap, and comparing this way
    // avoids an overflow of used + size. A refusal uses up the rest: with a budget of 40 and 30
    // used, a write of 20 fails, and a later one of 5 fails too. Nothing of a refused piece is
    // stored.
    bool Spend(std::size_t size) {
        if (size > budget - used) {
            used = budget;
            if (throwOnFailure) throw std::runtime_error("sink failure");
            return false;
        }
        used += size;
        return true;
    }

    // The functions keep a pointer to this object, so it must stay in place and outlive the
    // writer. The tests declare the sink before the writer for that reason.
    ZipSink Make() {
        return ZipSink{
            [this](const void* data, std::size_t size) {
                if (!Spend(size)) return false;
                const auto* p = static_cast<const std::uint8_t*>(data);
                bytes.insert(bytes.end(), p, p + size);
                return true;
            },
            [this](std::uint64_t offset, const void* data, std::size_t size) {
                // Rewriting spends budget like writing, so `used` can exceed the size of `bytes`.
                // The range check keeps the copy inside what has been written so far.
                if (!Spend(size) || offset + size > bytes.size()) return false;
                std::memcpy(bytes.data() + offset, data, size);
                return true;
            },
            [this] {
                ++closes;
                return closeResult;
            }};
    }
};

TEST(ZipWriterOutput, FailureAtEveryByte) {
    const test::ScopedTimeZone utc("UTC");
    FERROWIND_REQUIRE_ZONE(utc, "UTC");
    TempDir dir;
    // The suffix picks the method, so the same content is tried once deflated and once stored.
    for (const char* name : {"small.txt", "small.zip"}) {
        SCOPED_TRACE(name);
        const std::string source = dir / name;
        WriteFile(source, Text(6, 5));
        // Wine sets a file's access time to the time it is read, whatever the handle asks,
        // so the times are set again before each archive below: both carry the same ones.
        const auto now = static_cast<std::int64_t>(std::time(nullptr));
        const auto sameTimes = [&] { return platform::SetFileTimes(source, now - 7200, now - 3600); };
        ASSERT_TRUE(sameTimes());
        const std::string archive = dir / "reference.zip";
        auto reference = ZipWriter::Create(archive);
        ASSERT_TRUE(reference);
        ASSERT_EQ(reference->AddFile(name, source), ZipWriter::kOk);
        ASSERT_EQ(reference->Close(), ZipWriter::kOk);

        BudgetSink whole;
        ASSERT_TRUE(sameTimes());
        auto writer = ZipWriter::Create(whole.Make());
        ASSERT_TRUE(writer);
        ASSERT_EQ(writer->AddFile(name, source), ZipWriter::kOk);
        ASSERT_EQ(writer->Close(), ZipWriter::kOk);
        // The sink and the file must receive the same bytes, which also shows that rewrites reach
        // the right offsets.
        EXPECT_EQ(whole.bytes, ReadFile(archive));
        EXPECT_EQ(whole.closes, 1);

        // Stops one byte short of the full cost, so every run has to fail somewhere.
        for (std::size_t budget = 0; budget < whole.used; ++budget) {
            SCOPED_TRACE(budget);
            BudgetSink sink;
            sink.budget = budget;
            // Odd budgets throw and even ones return false; the writer must turn both into
            // kWriteFailed.
            sink.throwOnFailure = budget % 2 == 1;
            auto failing = ZipWriter::Create(sink.Make());
            ASSERT_TRUE(failing);
            const std::uint32_t added = failing->AddFile(name, source);
            // AddFile may still succeed when the budget lasts until the directory that Close
            // writes. Close, in contrast, has to report the failure wherever it happened.
            EXPECT_TRUE(added == ZipWriter::kOk || added == ZipWriter::kWriteFailed) << added;
            EXPECT_EQ(failing->Close(), ZipWriter::kWriteFailed);
            EXPECT_FALSE(LastErrorText().empty());
            // The output is closed exactly once even after a failure, so its resources are
            // released and not released twice.
            EXPECT_EQ(sink.closes, 1);
        }
    }
}

TEST(ZipWriterOutput, FailedCloseIsAFailure) {
    TempDir dir;
    const std::string source = dir / "s.txt";
    WriteFile(source, "content");
    BudgetSink sink;
    sink.closeResult = false;
    auto writer = ZipWriter::Create(sink.Make());
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->AddFile("s.txt", source), ZipWriter::kOk);
    // The sink took every byte here, so the error can only come from its close function.
    EXPECT_EQ(writer->Close(), ZipWriter::kWriteFailed);
    EXPECT_EQ(sink.closes, 1);
}

// Packs `source` with `threads` threads sharing its blocks; the archive's bytes.
Bytes PackShared(const std::string& source, const std::string& archive, unsigned threads) {
    auto writer = ZipWriter::Create(archive);
    // An empty result stands for failure. No archive is empty, so the comparison in the caller
    // then fails.
    if (!writer || writer->BeginFile("data.bin", source) != ZipWriter::kOk) return {};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&writer] {
            // A thread leaves when PackBlock returns false, and it may take any number of blocks
            // before that.
            while (writer->PackBlock()) {
            }
        });
    }
    // The threads use `writer` by reference, so they must have ended before FinishFile and Close
    // run.
    for (auto& t : pool) t.join();
    if (writer->FinishFile() != ZipWriter::kOk || writer->Close() != ZipWriter::kOk) return {};
    return ReadFile(archive);
}

Bytes DeflateOneStream(const std::string& content) {
    z_stream z{};
    // A negative window size asks for raw deflate without the zlib header, as ZIP entries need.
    // Level 8 and memory level 8 have to match the writer's settings, since the test below
    // compares the bytes exactly.
    EXPECT_EQ(deflateInit2(&z, 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // With room for the worst case a single call with Z_FINISH reaches the end of the stream. The
    // bound depends on the settings, hence after deflateInit2.
    Bytes out(deflateBound(&z, content.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    z.avail_in = static_cast<uInt>(content.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The bytes depend on the content alone: any number of threads gives those of AddFile,
// and a file below the block threshold is one deflate stream, as before blocks existed.
TEST(ZipWriterBlocks, SameBytesOnAnyNumberOfThreads) {
    const test::ScopedTimeZone utc("UTC");
    FERROWIND_REQUIRE_ZONE(utc, "UTC");
    TempDir dir;
    // One byte below the threshold is the largest size that must stay a single stream.
    const std::string belowThreshold = Text(60000, 9).substr(0, ZipWriter::kBlockThreshold - 1);
    const std::string blocks = Text(20000, 10) + RandomBytes(3 * ZipWriter::kBlockSize, 11) + Text(20000, 12);
    // Pointers let the check further down tell the two contents apart by address.
    for (const std::string* content : {&belowThreshold, &blocks}) {
        const std::string source = dir / "data.bin";
        WriteFile(source, *content);
        SetTimes(source, kMtime, kAtime);
        const std::string reference = dir / "reference.zip";
        auto writer = ZipWriter::Create(reference);
        ASSERT_TRUE(writer);
        ASSERT_EQ(writer->AddFile("data.bin", source), ZipWriter::kOk) << LastErrorText();
        ASSERT_EQ(writer->Close(), ZipWriter::kOk);
        const Bytes expected = ReadFile(reference);
        for (unsigned threads : {2u, 7u}) {
            // Reading may have moved the access time the archive records (under wine the
            // host's file system does not keep it); each run reads the same.
            SetTimes(source, kMtime, kAtime);
            EXPECT_EQ(PackShared(source, dir / "shared.zip", threads), expected) << threads << " threads";
        }
        const OneEntryArchive a = Parse(expected);
        ASSERT_TRUE(a.complete);
        if (content == &belowThreshold) {
            EXPECT_EQ(a.data, DeflateOneStream(*content));
        } else {
            // Blocks cost next to nothing in size.
            EXPECT_LT(a.data.size(), DeflateOneStream(*content).size() * 1.005);
        }
    }
}

// A write that fails anywhere in a large entry shared by several threads ends every
// thread's work and is reported, from the header to the central directory.
TEST(ZipWriterBlocks, WriteFailureStopsEveryThread) {
    TempDir dir;
    const std::string source = dir / "big.bin";
    WriteFile(source, Text(40000, 13) + RandomBytes(4 * ZipWriter::kBlockSize, 14));
    BudgetSink whole;
    {
        auto writer = ZipWriter::Create(whole.Make());
        ASSERT_TRUE(writer);
        ASSERT_EQ(writer->AddFile("big.bin", source), ZipWriter::kOk);
        ASSERT_EQ(writer->Close(), ZipWriter::kOk);
    }
    // The local header takes 30 + 7 + 17 = 54 bytes for this name, so 40 runs out inside it.
    // Directory and end record take 62 + 22 = 84, so 200 bytes short fails ahead of them and 1
    // byte short at the very end.
    for (std::size_t budget : {std::size_t{0}, std::size_t{40}, std::size_t{100000}, whole.used / 2,
                               whole.used - 200, whole.used - 1}) {
        SCOPED_TRACE(budget);
        BudgetSink sink;
        sink.budget = budget;
        // The budgets whole.used - 200 and whole.used - 1 differ in parity, so one of them throws
        // and the other returns false.
        sink.throwOnFailure = budget % 2 == 1;
        auto writer = ZipWriter::Create(sink.Make());
        ASSERT_TRUE(writer);
        // The threads start even if this failed. PackBlock must then return false, or the loops
        // below would not end, and FinishFile must repeat the same error.
        const std::uint32_t begun = writer->BeginFile("big.bin", source);
        std::vector<std::thread> pool;
        for (int t = 0; t < 3; ++t) {
            pool.emplace_back([&writer] {
                while (writer->PackBlock()) {
                }
            });
        }
        for (auto& t : pool) t.join();
        const std::uint32_t finished = writer->FinishFile();
        if (begun != ZipWriter::kOk) {
            EXPECT_EQ(finished, begun);
        }
        // kOk is possible when the budget covers the entry and runs out in what Close writes.
        EXPECT_TRUE(finished == ZipWriter::kOk || finished == ZipWriter::kWriteFailed) << finished;
        EXPECT_EQ(writer->Close(), ZipWriter::kWriteFailed);
        EXPECT_EQ(sink.closes, 1);
    }
}

}  // namespace
