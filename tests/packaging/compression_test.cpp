// The deflate engines on request: every path of the writer and of the full package with
// libdeflate, read back by independent readers; the record layout as with zlib.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "full_package.h"
#include "zip_directory.h"
#include "zip_test_support.h"
#include "zip_writer.h"

namespace {

using namespace zip_test;
using ferrowind::Compression;
namespace test = ferrowind::test;

constexpr std::uint64_t kBlock = ZipWriter::kBlockSize;
constexpr std::uint64_t kThreshold = ZipWriter::kBlockThreshold;
static_assert(kThreshold % kBlock == 0, "the cases below take the threshold for a block boundary");

// Text and noise in turns, `size` bytes: matches inside blocks and across their boundaries.
std::string Mixed(std::uint64_t size, std::uint32_t seed) {
    std::string out;
    while (out.size() < size) {
        out += Text(3000, seed++);
        out += RandomBytes(100000, seed++);
    }
    out.resize(size);
    return out;
}

std::string InflateRaw(const Bytes& data) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    std::string out;
    std::vector<char> buffer(1 << 20);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer.data(), buffer.size() - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the deflate stream";
    inflateEnd(&z);
    return out;
}

struct ModeCase {
    const char* label;
    Compression compression;
    std::string name;
    std::string content;
};

// Whole files, and with `fast` a large file one byte under, at and over a block boundary
// (the threshold is one), and a file of many blocks in either mode.
const ModeCase kModeCases[] = {
    {"fast_empty", Compression::Fast, "a.txt", ""},
    {"fast_text", Compression::Fast, "notes.txt", Text(2000, 1)},
    {"fast_noise", Compression::Fast, "noise.bin", RandomBytes(300000, 2)},
    {"fast_stored_suffix", Compression::Fast, "inner.zip", Text(500, 3)},
    {"fast_whole_below_threshold", Compression::Fast, "edge.dat", Mixed(kThreshold - 1, 4)},
    {"fast_blocks_at_threshold", Compression::Fast, "edge.dat", Mixed(kThreshold, 5)},
    {"fast_blocks_one_byte_over", Compression::Fast, "edge.dat", Mixed(kThreshold + 1, 6)},
    {"fast_blocks_one_byte_under", Compression::Fast, "edge.dat", Mixed(kThreshold + kBlock - 1, 7)},
    {"fast_many_blocks", Compression::Fast, "big.dat", Mixed(11 * kBlock + 12345, 8)},
    {"smallest_empty", Compression::Smallest, "a.txt", ""},
    {"smallest_text", Compression::Smallest, "notes.txt", Text(2000, 1)},
    {"smallest_many_blocks", Compression::Smallest, "big.dat", Mixed(6 * kBlock + 777, 9)},
};

class WriterModes : public testing::TestWithParam<ModeCase> {};

// The layout is zlib's in every field but the data: flags 2 for deflated, stored stays stored,
// the CRC of the source; the data one deflate stream of the source's bytes, the same however
// many threads share the file; Python's zipfile, unzip and 7-Zip read it.
TEST_P(WriterModes, OneStreamEveryReaderInflates) {
    const ModeCase& c = GetParam();
    TempDir dir;
    const std::string source = dir / "source.bin";
    WriteFile(source, c.content);
    const std::string archive = dir / "out.zip";
    const auto pack = [&](unsigned threads) {
        SetTimes(source, kMtime, kAtime);  // as read, whatever the file system keeps of the access
        auto writer = ZipWriter::Create(archive, FERROWIND_ENTRY_CODEPAGE, c.compression);
        EXPECT_TRUE(writer);
        if (!writer) return Bytes{};
        EXPECT_EQ(writer->BeginFile(c.name, source), ZipWriter::kOk) << ferrowind::ZipCauseText(ZipWriter::LastErrorCause());
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&writer] {
                while (writer->PackBlock()) {
                }
            });
        for (auto& t : pool) t.join();
        EXPECT_EQ(writer->FinishFile(), ZipWriter::kOk) << ferrowind::ZipCauseText(ZipWriter::LastErrorCause());
        EXPECT_EQ(writer->Close(), ZipWriter::kOk);
        return ReadFile(archive);
    };
    const Bytes shared = pack(3);
    const Bytes zip = pack(1);
    EXPECT_EQ(shared, zip) << "the bytes depend on the number of threads";

    const OneEntryArchive a = Parse(zip);
    ASSERT_TRUE(a.complete);
    const bool stored = c.name.ends_with(".zip");
    EXPECT_EQ(a.local.method, stored ? 0 : 8);
    EXPECT_EQ(a.local.flags, stored ? 0 : 2);
    EXPECT_EQ(a.central.flags, a.local.flags);
    EXPECT_EQ(a.local.crc, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(c.content.data()),
                                                            static_cast<uInt>(c.content.size()))));
    EXPECT_EQ(a.local.uncompressedSize, c.content.size());
    EXPECT_EQ(a.local.compressedSize, a.data.size());
    EXPECT_EQ(zip.size(), 124 + 2 * c.name.size() + a.data.size());
    if (stored) {
        EXPECT_EQ(a.data, Bytes(c.content.begin(), c.content.end()));
    } else {
        EXPECT_TRUE(InflateRaw(a.data) == c.content) << "the data does not inflate to the source";
    }
    if (c.content.empty()) {
        EXPECT_EQ(a.data, (Bytes{0x03, 0x00}));  // zlib's empty stream, in every mode
    }
    ExpectReadersAccept(archive);
}

INSTANTIATE_TEST_SUITE_P(Modes, WriterModes, testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The full package deflates the members it packs from their sources with the run's engine,
// to the bytes the one-entry archives of that engine hold, small and large alike.
TEST(PackageModes, MembersFromSourcesAsTheArchivesOfTheMode) {
    for (const Compression compression : {Compression::Fast, Compression::Smallest}) {
        SCOPED_TRACE(static_cast<int>(compression));
        TempDir dir;
        const std::vector<std::pair<std::string, std::string>> files = {
            {"small.txt", Text(3000, 21)}, {"large.dat", Mixed(kThreshold + 2 * kBlock + 5, 22)}};
        std::vector<ferrowind::PackageMember> members;
        std::vector<Bytes> archiveData;
        for (const auto& [name, content] : files) {
            const std::string source = dir / name;
            WriteFile(source, content);
            SetTimes(source, kMtime, kAtime);
            members.push_back({name, source, {}, {}});
            auto writer = ZipWriter::Create(dir / "one.zip", FERROWIND_ENTRY_CODEPAGE, compression);
            ASSERT_TRUE(writer);
            ASSERT_EQ(writer->AddFile(name, source), ZipWriter::kOk);
            ASSERT_EQ(writer->Close(), ZipWriter::kOk);
            archiveData.push_back(Parse(ReadFile(dir / "one.zip")).data);
        }
        ferrowind::PackageOptions options;
        options.compression = compression;
        options.nJobs = 3;
        const std::string package = dir / "package.zip";
        const ferrowind::PackageResult result = ferrowind::WriteFullPackage(members, options, package);
        ASSERT_EQ(result.code, ZipWriter::kOk) << ferrowind::ZipCauseText(result.cause);
        EXPECT_EQ(result.counts.nFromSources, files.size());

        const Bytes bytes = ReadFile(package);
        const std::string text(bytes.begin(), bytes.end());
        const ferrowind::ZipDirectory directory = ferrowind::ReadZipDirectory(
            [&text](std::uint64_t offset, void* data, std::size_t size) {
                if (offset > text.size() || size > text.size() - offset) return false;
                std::copy_n(text.data() + offset, size, static_cast<char*>(data));
                return true;
            },
            text.size());
        ASSERT_EQ(directory.problem.kind, ferrowind::ZipProblemKind::None) << ferrowind::ZipProblemText(directory.problem);
        ASSERT_EQ(directory.entries.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto& e = directory.entries[i];
            EXPECT_EQ(e.flags, 2);
            EXPECT_EQ(e.compressedSize, archiveData[i].size()) << files[i].first;
        }
        ExpectReadersAccept(package);
    }
}

}  // namespace
