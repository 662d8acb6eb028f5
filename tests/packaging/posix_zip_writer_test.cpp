// Linux only: hidden meaning a dot name, links, /proc, /dev/full and a zone rule only TZ can give.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "time_zone.h"
#include "zip_test_support.h"

namespace {

using namespace zip_test;
namespace test = ferrowind::test;

const EntryCase kPosixEntryCases[] = {
    {"dot_file", ".profile", ".profile", kText, false, ".profile", ".profile", 8, kHidden},
};

INSTANTIATE_TEST_SUITE_P(Posix_Sources, EntryLayout, testing::ValuesIn(kPosixEntryCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Summer time all year: shifted by +2 h now, read back as +1 h standard time.
TEST(Posix_TimeFields, StandardTimeOfAZoneInSummerTimeAllYear) {
    const test::ScopedTimeZone zone("XST-1XDT,0/0,J365/25");
    CheckTimeFields({"standard_time", "XST-1XDT,0/0,J365/25", 1625140800, 0x7000, 0x52E1, 1625144400});
}

const SourceCase kPosixSourceCases[] = {
    {"dangling_link", "l.txt", "link", Prepare::kNothing, 0, ZipWriter::kOpenFailed,
     "No such file or directory", true},
    // Reading fails at once (nothing mapped at address 0): a short entry must not pass as whole.
    {"read_error", "mem.txt", "/proc/self/mem", Prepare::kNothing, 0, ZipWriter::kOpenFailed,
     "Input/output error", false},
};

class Posix_SourceFailures : public testing::TestWithParam<SourceCase> {};

TEST_P(Posix_SourceFailures, ReportedAndNotListed) {
    const SourceCase& c = GetParam();
    TempDir dir;
    const std::string source = c.source[0] == '/' ? c.source : dir / c.source;
    if (c.label == std::string("dangling_link")) {
        ASSERT_EQ(::symlink((dir / "gone").c_str(), source.c_str()), 0);
    }
    CheckSourceFailure(c, source, dir);
}

INSTANTIATE_TEST_SUITE_P(Sources, Posix_SourceFailures, testing::ValuesIn(kPosixSourceCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Posix_ZipWriterSource, LinkToFilePacksTheTarget) {
    const test::ScopedTimeZone utc("UTC");
    FERROWIND_REQUIRE_ZONE(utc, "UTC");
    TempDir dir;
    const std::string target = dir / "target.txt";
    WriteFile(target, kText);
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const std::string link = dir / "link.txt";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string archive = dir / "l.zip";
    auto writer = ZipWriter::Create(archive);
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->AddFile("link.txt", link), ZipWriter::kOk) << LastErrorText();
    ASSERT_EQ(writer->Close(), ZipWriter::kOk);
    const OneEntryArchive a = Parse(ReadFile(archive));
    ASSERT_TRUE(a.complete);
    EXPECT_EQ(a.local.uncompressedSize, kText.size());
    EXPECT_EQ(a.central.external, kReadOnly);
}

// A full device fails at the flush inside Close for a small archive and during AddFile
// for one larger than the output buffer.
TEST(Posix_ZipWriterOutput, FullDeviceIsAFailure) {
    if (!test::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    TempDir dir;
    const std::string small = dir / "small.txt";
    WriteFile(small, "content");
    const std::string large = dir / "large.zip";
    WriteFile(large, RandomBytes(1 << 20, 9));

    auto first = ZipWriter::Create("/dev/full");
    ASSERT_TRUE(first) << LastErrorText();
    EXPECT_EQ(first->AddFile("small.txt", small), ZipWriter::kOk);
    EXPECT_EQ(first->Close(), ZipWriter::kWriteFailed);
    EXPECT_NE(LastErrorText().find("No space left on device"), std::string::npos)
        << LastErrorText();

    auto second = ZipWriter::Create("/dev/full");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->AddFile("large.zip", large), ZipWriter::kWriteFailed);
    EXPECT_NE(LastErrorText().find("No space left on device"), std::string::npos)
        << LastErrorText();
    EXPECT_EQ(second->Close(), ZipWriter::kWriteFailed);
}

}  // namespace
