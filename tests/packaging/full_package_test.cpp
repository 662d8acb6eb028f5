// The full package: entries as the one-entry archives hold them, where each entry's data came
// from, ZIP64 past the classic limits, and failures at any byte of the output.

#include "full_package.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "changing_source.h"
#include "file.h"
#include "host_tool.h"
#include "package_assembler.h"
#include "zip_directory.h"
#include "zip_test_support.h"

namespace {

using namespace ferrowind;
using namespace zip_test;

ReadAt MemoryReader(const std::string& bytes)
{
    return [&bytes](std::uint64_t offset, void* data, std::size_t size) {
        if (offset > bytes.size() || size > bytes.size() - offset)
            return false;
        std::memcpy(data, bytes.data() + offset, size);
        return true;
    };
}

ZipDirectory DirectoryOf(const std::string& bytes) { return ReadZipDirectory(MemoryReader(bytes), bytes.size()); }

// A sink into memory that fails from byte `failAt` on (never by default).
struct MemorySink {
    std::string bytes;
    std::uint64_t failAt = UINT64_MAX;
    bool closed = false;

    ZipSink Sink()
    {
        ZipSink sink;
        sink.write = [this](const void* data, std::size_t size) {
            if (bytes.size() + size > failAt)
                return false;
            bytes.append(static_cast<const char*>(data), size);
            return true;
        };
        sink.rewrite = [this](std::uint64_t offset, const void* data, std::size_t size) {
            if (offset + size > bytes.size() || offset + size > failAt)
                return false;
            std::memcpy(bytes.data() + offset, data, size);
            return true;
        };
        sink.close = [this] {
            closed = true;
            return true;
        };
        return sink;
    }
};

// An entry named `name` with `size` stored bytes of the given CRC.
zip::WideEntry StoredEntry(const std::string& name, std::uint64_t size, std::uint32_t crc)
{
    zip::WideEntry e;
    e.fields.name = name;
    e.fields.method = zip::kMethodStored;
    e.fields.crc = crc;
    e.fields.externalAttributes = zip::ExternalAttributes(false, false);
    e.compressedSize = size;
    e.uncompressedSize = size;
    return e;
}

std::uint32_t Crc(const std::string& bytes)
{
    return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Tiny entries up to the classic end record's limit and one past it.
TEST(PackageZip64, EntryCountsPastTheClassicEndRecordGetZip64Records)
{
    for (const std::size_t count : {std::size_t{0xFFFE}, std::size_t{0xFFFF}}) {
        SCOPED_TRACE(count);
        MemorySink memory;
        zip::PackageAssembler out(memory.Sink(), {});
        ZipCause cause;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string data = std::to_string(i);
            zip::WideEntry e = StoredEntry(std::string("f") + std::to_string(i) + ".txt", data.size(), Crc(data));
            ASSERT_TRUE(out.BeginEntry(e, cause) && out.WriteData(data.data(), data.size(), cause) &&
                        out.EndEntry(e, false, cause));
        }
        ASSERT_TRUE(out.Close(cause)) << ZipCauseText(cause);
        const bool zip64 = count > 0xFFFE;
        EXPECT_EQ(out.Zip64(), zip64);
        const std::string& b = memory.bytes;
        const auto end = b.size() - 22;
        // The classic end record says "see ZIP64" exactly when the records are there.
        EXPECT_EQ(static_cast<std::uint8_t>(b[end + 10]) | static_cast<std::uint8_t>(b[end + 11]) << 8,
                  zip64 ? 0xFFFF : static_cast<int>(count));
        EXPECT_EQ(b.compare(end - 20, 4, "PK\x06\x07", 4) == 0, zip64);
        const ZipDirectory dir = DirectoryOf(b);
        EXPECT_EQ(dir.problem.kind, ZipProblemKind::None);
        EXPECT_EQ(dir.zip64, zip64);
        ASSERT_EQ(dir.entries.size(), count);
        EXPECT_EQ(dir.entries.back().name, std::string("f") + std::to_string(count - 1) + ".txt");

        if (zip64) {
            TempDir folder;
            WriteFile(folder / "many.zip", b);
            ExpectReadersAccept(folder / "many.zip");
        }
    }
}

// A damaged archive's directory or entry says what is wrong as a value, naming the central
// header it stopped at.
TEST(PackageReading, DamageIsReportedAsValues)
{
    MemorySink memory;
    zip::PackageAssembler out(memory.Sink(), {});
    ZipCause cause;
    for (const std::string name : {"a.txt", "b.txt"}) {
        zip::WideEntry e = StoredEntry(name, name.size(), Crc(name));
        ASSERT_TRUE(out.BeginEntry(e, cause) && out.WriteData(name.data(), name.size(), cause) &&
                    out.EndEntry(e, false, cause));
    }
    ASSERT_TRUE(out.Close(cause)) << ZipCauseText(cause);
    const std::string good = memory.bytes;
    const std::size_t end = good.size() - 22;
    const std::size_t directory = good.find("PK\x01\x02");
    const std::size_t second = good.find("PK\x01\x02", directory + 4);
    ASSERT_NE(second, std::string::npos);
    const auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    };
    using P = ZipProblemKind;
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        ZipProblem expected;
    } cases[] = {
        {"whole", [](std::string&) {}, {P::None}},
        {"cut short", [](std::string& b) { b.resize(21); }, {P::TooShort}},
        {"no end record", [&](std::string& b) { b[end] = 'X'; }, {P::NoEndRecord}},
        {"a locator pointing nowhere",
         [&](std::string& b) { b.insert(end, std::string("PK\x06\x07\0\0\0\0\xff\xff\xff\xff\0\0\0\0\1\0\0\0", 20)); },
         {P::Zip64EndMisplaced}},
        {"directory past the end record", [&](std::string& b) { put32(b, end + 16, static_cast<std::uint32_t>(end)); },
         {P::DirectoryMisplaced}},
        {"more entries than fit", [&](std::string& b) { b[end + 8] = b[end + 10] = 9; }, {P::TooManyEntries}},
        {"second header broken", [&](std::string& b) { b[second] = 'X'; }, {P::HeaderBroken, 2}},
        {"first header wants ZIP64", [&](std::string& b) { put32(b, directory + 24, 0xFFFFFFFFu); },
         {P::HeaderZip64Broken, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.damage(bytes);
        const ZipDirectory dir = DirectoryOf(bytes);
        EXPECT_EQ(dir.problem, c.expected) << ZipProblemText(dir.problem);
        EXPECT_EQ(dir.entries.size(), c.expected.kind == P::None ? 2u : 0u);
    }
    const ReadAt failing = [](std::uint64_t, void*, std::size_t) { return false; };
    EXPECT_EQ(ReadZipDirectory(failing, good.size()).problem, ZipProblem{P::NotRead});

    const ZipDirectory dir = DirectoryOf(good);
    ASSERT_EQ(dir.entries.size(), 2u);
    const struct {
        const char* what;
        std::function<void(ZipDirectoryEntry&)> damage;
        ZipProblemKind expected;
    } entries[] = {
        {"as it is", [](ZipDirectoryEntry&) {}, P::None},
        {"no local header there", [](ZipDirectoryEntry& e) { e.localHeaderOffset += 1; }, P::NoLocalHeader},
        {"another name", [](ZipDirectoryEntry& e) { e.name = "c.txt"; }, P::LocalHeaderDisagrees},
        {"data past the end", [&](ZipDirectoryEntry& e) { e.compressedSize = good.size(); }, P::DataPastEnd},
    };
    for (const auto& c : entries) {
        SCOPED_TRACE(c.what);
        ZipDirectoryEntry e = dir.entries[1];
        c.damage(e);
        ZipProblem problem;
        const auto data = LocateEntryData(MemoryReader(good), good.size(), e, problem);
        EXPECT_EQ(problem.kind, c.expected) << ZipProblemText(problem);
        EXPECT_EQ(data.has_value(), c.expected == P::None);
    }
}

// Read through a window, an archive gives the same bytes as read directly, and walking its
// entries in order (local header, then data) costs a call per window, not a few per entry.
TEST(PackageReading, ABlockWindowGivesTheSameBytesInFewCalls)
{
    MemorySink memory;
    zip::PackageAssembler out(memory.Sink(), {});
    ZipCause cause;
    for (std::size_t i = 0; i < 3000; ++i) {
        const std::string data = Text(1 + i % 7, static_cast<unsigned>(i));
        std::string name = std::to_string(i);  // built in place: g++ 12 warns falsely on "f" + a temporary
        name.insert(0, 1, 'f');
        name += ".txt";
        zip::WideEntry e = StoredEntry(name, data.size(), Crc(data));
        ASSERT_TRUE(out.BeginEntry(e, cause) && out.WriteData(data.data(), data.size(), cause) &&
                    out.EndEntry(e, false, cause));
    }
    ASSERT_TRUE(out.Close(cause)) << ZipCauseText(cause);
    const std::string& bytes = memory.bytes;
    const std::size_t block = 64 * 1024;
    ASSERT_GT(bytes.size(), 4 * block);

    std::size_t calls = 0;
    const ReadAt direct = MemoryReader(bytes);
    const ReadAt counted = [&](std::uint64_t offset, void* data, std::size_t size) {
        ++calls;
        return direct(offset, data, size);
    };
    const std::uint64_t size = bytes.size();
    const struct {
        const char* what;
        std::uint64_t offset;
        std::size_t size;
        bool ok;
    } cases[] = {
        {"the start", 0, 30, true},
        {"within the window", 100, 1000, true},
        {"across its end", block - 10, 20, true},
        {"back before it", 5, 7, true},
        {"a block or more", 3, block + 1, true},
        {"the last byte", size - 1, 1, true},
        {"nothing at the end", size, 0, true},
        {"past the end", size - 1, 2, false},
        {"beyond the file", size + 1, 0, false},
    };
    const ReadAt windowed = BlockReadAt(counted, size, block);
    for (const auto& c : cases) {
        std::string got(c.size, '\0');
        std::string want(c.size, '\0');
        const std::size_t before = calls;
        ASSERT_EQ(windowed(c.offset, got.data(), c.size), c.ok) << c.what;
        if (c.ok) {
            ASSERT_TRUE(direct(c.offset, want.data(), c.size));
            EXPECT_EQ(got, want) << c.what;
        } else {
            EXPECT_EQ(calls, before) << c.what << ": refused before reading";
        }
    }

    calls = 0;
    const ReadAt walker = BlockReadAt(counted, size, block);
    const ZipDirectory dir = ReadZipDirectory(walker, size);
    ASSERT_EQ(dir.problem.kind, ZipProblemKind::None);
    ASSERT_EQ(dir.entries.size(), 3000u);
    for (const auto& e : dir.entries) {
        ZipProblem problem;
        const auto data = LocateEntryData(walker, size, e, problem);
        ASSERT_TRUE(data) << ZipProblemText(problem);
        std::string got(static_cast<std::size_t>(e.compressedSize), '\0');
        ASSERT_TRUE(walker(data->offset, got.data(), got.size()));
        EXPECT_EQ(got, bytes.substr(static_cast<std::size_t>(data->offset), got.size()));
    }
    EXPECT_LE(calls, bytes.size() / block + 4);
}

// The CRC of `size` zero bytes, by doubling rather than reading them.
std::uint32_t ZerosCrc(std::uint64_t size)
{
    std::uint32_t crc = 0;
    std::uint32_t power = Crc(std::string(1, '\0'));  // CRC of 2^k zeros
    for (std::uint64_t bit = 1; bit <= size; bit <<= 1) {
        if (size & bit) {
            crc = static_cast<std::uint32_t>(crc32_combine(crc, power, static_cast<z_off_t>(bit)));
        }
        power = static_cast<std::uint32_t>(crc32_combine(power, power, static_cast<z_off_t>(bit)));
    }
    return crc;
}

// A sink over a file that leaves a hole where the zero bytes go: an archive past 4 GiB that
// takes a few kilobytes of disk.
struct SparseSink {
    std::optional<platform::File> file;
    std::uint64_t position = 0;
    const void* zeros = nullptr;

    ZipSink Sink()
    {
        ZipSink sink;
        sink.write = [this](const void* data, std::size_t size) {
            const bool ok = data == zeros || file->WriteAt(data, size, position);
            position += size;
            return ok;
        };
        sink.rewrite = [this](std::uint64_t offset, const void* data, std::size_t size) {
            return file->WriteAt(data, size, offset);
        };
        sink.close = [this] { return file->Close(); };
        return sink;
    }
};

// An entry of 4 GiB + 5 stored zero bytes, then a small one beyond 4 GiB: both need ZIP64
// fields, the first for its sizes, the second for its offset, and the directory's offset too.
TEST(Posix_PackageZip64, EntriesPastFourGibibytes)
{
    TempDir dir;
    const std::string path = dir / "large.zip";
    SparseSink sparse;
    sparse.file = platform::File::Create(path);
    ASSERT_TRUE(sparse.file);
    const std::vector<char> zeros(1 << 20, '\0');
    sparse.zeros = zeros.data();
    zip::PackageAssembler out(sparse.Sink(), path);
    ZipCause cause;

    const std::uint64_t bigSize = (std::uint64_t{4} << 30) + 5;
    zip::WideEntry big = StoredEntry("zeros.bin", bigSize, ZerosCrc(bigSize));
    ASSERT_TRUE(out.BeginEntry(big, cause));
    for (std::uint64_t left = bigSize; left > 0;) {
        const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        if (step < zeros.size()) {
            ASSERT_TRUE(out.WriteData(std::string(step, '\0').data(), step, cause));
        } else {
            ASSERT_TRUE(out.WriteData(zeros.data(), step, cause));
        }
        left -= step;
    }
    ASSERT_TRUE(out.EndEntry(big, false, cause));
    const std::string text = "beyond four gibibytes\n";
    zip::WideEntry small = StoredEntry("small.txt", text.size(), Crc(text));
    ASSERT_TRUE(out.BeginEntry(small, cause) && out.WriteData(text.data(), text.size(), cause) &&
                out.EndEntry(small, false, cause));
    ASSERT_TRUE(out.Close(cause)) << ZipCauseText(cause);
    EXPECT_TRUE(out.Zip64());

    auto file = platform::File::OpenRead(path);
    ASSERT_TRUE(file);
    const ReadAt read = [&file](std::uint64_t offset, void* data, std::size_t size) {
        const auto got = file->ReadAt(data, size, offset);
        return got && *got == size;
    };
    const ZipDirectory directory = ReadZipDirectory(read, file->Stat()->size);
    ASSERT_EQ(directory.problem.kind, ZipProblemKind::None);
    ASSERT_EQ(directory.entries.size(), 2u);
    EXPECT_EQ(directory.entries[0].uncompressedSize, bigSize);
    EXPECT_EQ(directory.entries[0].versionNeeded, 45);
    EXPECT_GT(directory.entries[1].localHeaderOffset, 0xFFFFFFFFu);
    EXPECT_EQ(directory.entries[1].versionNeeded, 45);
    ZipProblem problem;
    EXPECT_TRUE(LocateEntryData(read, file->Stat()->size, directory.entries[1], problem)) << ZipProblemText(problem);
    file.reset();

    // The small entry is read through every reader; the large one only listed (4 GiB of
    // zeros would take the readers longer than the rest of the suite).
    ExpectReadersAccept(path, "small.txt");
    const auto listed = test::RunHostTool("/usr/bin/python3 -c " +
                                          test::ShellQuoted("import sys,zipfile\n"
                                                            "i=zipfile.ZipFile(sys.argv[1]).getinfo('zeros.bin')\n"
                                                            "assert i.file_size==4*2**30+5, i.file_size\n") +
                                          " " + test::ShellQuoted(path));
    if (listed) {
        EXPECT_EQ(listed->status, 0) << listed->output;
    }
}

// A workspace of sources, their one-entry archives as this run makes them, and the package.
struct Release {
    TempDir dir;
    std::vector<PackageMember> members;

    // A source file, and its one-entry archive when `packed`.
    void Add(const std::string& name, const std::string& content, std::time_t mtime, bool packed)
    {
        const std::string source = dir / ("source/" + name);
        WriteFile(source, content);
        SetTimes(source, mtime, mtime);
        PackageMember member{name, source, {}, {}};
        if (packed) {
            const std::string title = name.substr(0, name.rfind('.'));
            member.strArchivePath = dir / ("test/" + title + ".zip");
            test::MakeDirectories(dir / "test");
            auto writer = ZipWriter::Create(member.strArchivePath);
            EXPECT_TRUE(writer);
            EXPECT_EQ(writer->AddFile(name, source), ZipWriter::kOk);
            EXPECT_EQ(writer->Close(), ZipWriter::kOk);
        }
        members.push_back(member);
    }

    PackageResult Write(const std::string& name, const std::string& earlier = {})
    {
        PackageOptions options;
        options.nJobs = 2;
        options.strEarlierPackage = earlier.empty() ? std::string() : dir / earlier;
        test::MakeDirectories(dir / "zip");
        return WriteFullPackage(members, options, dir / name);
    }
};

// The bytes of an archive's entry: local header and data, as its directory places them.
std::string EntryBytes(const std::string& archive, const ZipDirectoryEntry& e)
{
    const std::string bytes = test::ReadFile(archive);
    ZipProblem problem;
    const auto data = LocateEntryData(MemoryReader(bytes), bytes.size(), e, problem);
    EXPECT_TRUE(data) << ZipProblemText(problem);
    return data ? bytes.substr(e.localHeaderOffset, data->offset + e.compressedSize - e.localHeaderOffset) : "";
}

// Each entry's name, CRC, sizes and data: what a package holds, its access times aside (wine
// moves them on every read).
std::vector<std::string> EntriesOf(const std::string& archive)
{
    const std::string bytes = test::ReadFile(archive);
    std::vector<std::string> entries;
    for (const auto& e : DirectoryOf(bytes).entries) {
        ZipProblem problem;
        const auto data = LocateEntryData(MemoryReader(bytes), bytes.size(), e, problem);
        entries.push_back(e.name + " " + std::to_string(e.crc) + " " + std::to_string(e.uncompressedSize) + " " +
                          (data ? bytes.substr(data->offset, e.compressedSize) : ZipProblemText(problem)));
    }
    return entries;
}

std::string Content(std::size_t lines, unsigned seed) { return Text(lines, seed); }

// A first release: every entry is its one-entry archive's entry, byte for byte, and nothing
// is deflated again; a large file, a stored suffix, an empty file and a Chinese name included.
TEST(FullPackage, FirstReleaseCopiesEveryArchiveEntryByteForByte)
{
    Release r;
    r.Add("app.exe", Content(2000, 1), 1462356000, true);
    r.Add("big.dat", Content(120000, 2) + RandomBytes(300000, 3), 1462356002, true);  // over 4 MiB: blocks
    r.Add("bundle.zip", RandomBytes(5000, 4), 1462356004, true);
    r.Add("empty.txt", "", 1462356006, true);
    r.Add("说明.txt", Content(50, 5), 1462356008, true);
    const PackageResult result = r.Write("zip/demo-1.0.zip");
    ASSERT_EQ(result.code, ZipWriter::kOk) << ZipCauseText(result.cause);
    EXPECT_EQ(result.counts.nFromArchives, 5u);
    EXPECT_EQ(result.counts.nFromSources, 0u);
    EXPECT_FALSE(result.zip64);

    const std::string package = r.dir / "zip/demo-1.0.zip";
    const std::string bytes = test::ReadFile(package);
    const ZipDirectory dir = DirectoryOf(bytes);
    ASSERT_EQ(dir.problem.kind, ZipProblemKind::None);
    ASSERT_EQ(dir.entries.size(), r.members.size());
    for (std::size_t i = 0; i < r.members.size(); ++i) {
        SCOPED_TRACE(r.members[i].strName);
        const std::string one = test::ReadFile(r.members[i].strArchivePath);
        const ZipDirectory single = DirectoryOf(one);
        ASSERT_EQ(single.entries.size(), 1u);
        EXPECT_EQ(EntryBytes(package, dir.entries[i]), EntryBytes(r.members[i].strArchivePath, single.entries[0]));
        EXPECT_EQ(dir.entries[i].externalAttributes, single.entries[0].externalAttributes);
    }
    ExpectReadersAccept(package);
}

// Which entries are copied and which are packed again, counted.
TEST(FullPackage, ReuseRules)
{
    Release r;
    r.Add("a.exe", Content(3000, 11), 1462356000, false);
    r.Add("b.dll", Content(800, 12), 1462356010, false);
    r.Add("c.txt", Content(10, 13), 1462356020, true);
    r.Add("d.zip", RandomBytes(900, 14), 1462356030, false);

    // A delta without an earlier package: every unchanged file packed from its source.
    PackageResult first = r.Write("zip/demo-1.0.zip");
    ASSERT_EQ(first.code, ZipWriter::kOk) << ZipCauseText(first.cause);
    EXPECT_EQ(first.counts.nFromArchives, 1u);
    EXPECT_EQ(first.counts.nFromSources, 3u);
    EXPECT_EQ(first.counts.nFromEarlierPackage, 0u);

    // With it: the unchanged files copied from it.
    PackageResult second = r.Write("zip/demo-1.1.zip", "zip/demo-1.0.zip");
    ASSERT_EQ(second.code, ZipWriter::kOk) << ZipCauseText(second.cause);
    EXPECT_EQ(second.counts.nFromArchives, 1u);
    EXPECT_EQ(second.counts.nFromEarlierPackage, 3u);
    EXPECT_EQ(second.counts.nFromSources, 0u);
    // Packed again or copied, the same package.
    EXPECT_EQ(EntriesOf(r.dir / "zip/demo-1.0.zip"), EntriesOf(r.dir / "zip/demo-1.1.zip"));

    // A source whose time moved (same bytes), one whose content changed at the same size and
    // time, and an earlier package that is no archive at all: packed from the source.
    SetTimes(r.members[0].strSourcePath, 1462356100, 1462356100);
    WriteFile(r.members[1].strSourcePath, Content(800, 99).substr(0, Content(800, 12).size()));
    SetTimes(r.members[1].strSourcePath, 1462356010, 1462356010);
    PackageResult third = r.Write("zip/demo-1.2.zip", "zip/demo-1.1.zip");
    ASSERT_EQ(third.code, ZipWriter::kOk) << ZipCauseText(third.cause);
    EXPECT_EQ(third.counts.nFromEarlierPackage, 1u);  // d.zip
    EXPECT_EQ(third.counts.nFromSources, 2u);
    ExpectReadersAccept(r.dir / "zip/demo-1.2.zip");

    WriteFile(r.dir / "zip/broken.zip", "PK\x05\x06 not an archive");
    PackageResult fourth = r.Write("zip/demo-1.3.zip", "zip/broken.zip");
    ASSERT_EQ(fourth.code, ZipWriter::kOk) << ZipCauseText(fourth.cause);
    EXPECT_EQ(fourth.counts.nFromSources, 3u);
    EXPECT_EQ(EntriesOf(r.dir / "zip/demo-1.2.zip"), EntriesOf(r.dir / "zip/demo-1.3.zip"));
}

// `archive` with 20 bytes in the middle of the data of its entry `name` inverted; its
// records, central and local, left as they were.
std::string WithDamagedData(const std::string& archive, const std::string& name)
{
    std::string bytes = test::ReadFile(archive);
    for (const auto& e : DirectoryOf(bytes).entries) {
        ZipProblem problem;
        const auto data = LocateEntryData(MemoryReader(bytes), bytes.size(), e, problem);
        if (e.name != name || !data || e.compressedSize < 40)
            continue;
        for (std::uint64_t i = 0; i < 20; ++i)
            bytes[data->offset + e.compressedSize / 2 + i] ^= static_cast<char>(0xA5);
        return bytes;
    }
    ADD_FAILURE() << name << " has no data to damage in " << archive;
    return bytes;
}

// The release the damaged-package tests share: a deflated entry small enough to be checked in
// memory, one large enough to be checked as it streams, a stored one, and one packed this run.
void AddDamageMembers(Release& r)
{
    r.Add("app.exe", Content(3000, 21), 1462356000, false);
    r.Add("big.dat", RandomBytes(1500000, 22) + Content(2000, 23), 1462356002, false);
    r.Add("bundle.zip", RandomBytes(9000, 24), 1462356004, false);
    r.Add("notes.txt", Content(40, 25), 1462356006, true);
}

// An earlier package whose data is damaged in one entry, its records intact: that entry is
// packed from its source, named in the result, and the package is whole; the others are still
// copied. An undamaged earlier package is copied from throughout.
TEST(FullPackage, DamagedEarlierEntryIsPackedFromItsSource)
{
    Release r;
    AddDamageMembers(r);
    ASSERT_EQ(r.Write("zip/demo-1.0.zip").code, ZipWriter::kOk);
    const std::vector<std::string> expected = EntriesOf(r.dir / "zip/demo-1.0.zip");

    const PackageResult sound = r.Write("zip/demo-1.1.zip", "zip/demo-1.0.zip");
    ASSERT_EQ(sound.code, ZipWriter::kOk) << ZipCauseText(sound.cause);
    EXPECT_EQ(sound.counts.nFromEarlierPackage, 3u);
    EXPECT_EQ(sound.counts.nFromSources, 0u);
    EXPECT_TRUE(sound.damagedEntries.empty());

    for (const std::string victim : {"app.exe", "big.dat", "bundle.zip"}) {
        SCOPED_TRACE(victim);
        WriteFile(r.dir / "zip/damaged.zip", WithDamagedData(r.dir / "zip/demo-1.0.zip", victim));
        platform::RemoveFile(r.dir / "zip/demo-1.2.zip");  // a package is always a new file
        const PackageResult result = r.Write("zip/demo-1.2.zip", "zip/damaged.zip");
        ASSERT_EQ(result.code, ZipWriter::kOk) << ZipCauseText(result.cause);
        EXPECT_EQ(result.damagedEntries, std::vector<std::string>{victim});
        EXPECT_EQ(result.counts.nFromEarlierPackage, 2u);
        EXPECT_EQ(result.counts.nFromSources, 1u);
        EXPECT_EQ(result.counts.nFromArchives, 1u);
        EXPECT_EQ(EntriesOf(r.dir / "zip/demo-1.2.zip"), expected);
        ExpectReadersAccept(r.dir / "zip/demo-1.2.zip");
    }
}

// The earlier package damaged after its entry was checked, while the package is being written:
// on the caller's sinks the package starts again without it, and is whole; on one sink, which
// cannot start again, it fails naming the earlier package.
TEST(Posix_FullPackage, EarlierPackageChangedUnderACopy)
{
    Release r;
    AddDamageMembers(r);
    ASSERT_EQ(r.Write("zip/demo-1.0.zip").code, ZipWriter::kOk);
    const std::string earlier = r.dir / "zip/demo-1.0.zip";
    const std::string original = test::ReadFile(earlier);
    const std::vector<std::string> expected = EntriesOf(earlier);
    PackageOptions options;
    options.nJobs = 2;
    options.strEarlierPackage = earlier;

    // Damages big.dat's data in the earlier package as its local header goes out.
    struct DamagingSink : MemorySink {
        std::string earlier;
        ZipSink Damaging()
        {
            ZipSink sink = Sink();
            sink.write = [this, write = sink.write](const void* data, std::size_t size) {
                const std::string bytes(static_cast<const char*>(data), size);
                if (bytes.compare(0, 4, "PK\x03\x04") == 0 && bytes.find("big.dat") != std::string::npos)
                    WriteFile(earlier, WithDamagedData(earlier, "big.dat"));
                return write(data, size);
            };
            return sink;
        }
    };

    DamagingSink first;
    first.earlier = earlier;
    MemorySink second;
    int made = 0;
    std::uint64_t progressed = 0;
    const PackageResult result = WriteFullPackage(
        r.members, options,
        [&]() -> std::optional<ZipSink> {
            ++made;
            return made == 1 ? first.Damaging() : second.Sink();
        },
        [&progressed](std::uint64_t) { ++progressed; });
    ASSERT_EQ(result.code, ZipWriter::kOk) << ZipCauseText(result.cause);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(progressed, r.members.size());  // each member reported once
    EXPECT_EQ(result.damagedEntries, std::vector<std::string>{"big.dat"});
    EXPECT_EQ(result.counts.nFromEarlierPackage, 0u);
    EXPECT_EQ(result.counts.nFromSources, 3u);
    WriteFile(r.dir / "zip/again.zip", second.bytes);
    EXPECT_EQ(EntriesOf(r.dir / "zip/again.zip"), expected);
    ExpectReadersAccept(r.dir / "zip/again.zip");

    WriteFile(earlier, original);
    DamagingSink only;
    only.earlier = earlier;
    const PackageResult failed = WriteFullPackage(r.members, options, only.Damaging());
    EXPECT_EQ(failed.code, ZipWriter::kOpenFailed);
    EXPECT_EQ(failed.cause.kind, ZipCauseKind::SourceChangedWhileCopied);
    EXPECT_EQ(failed.cause.path, earlier);
    EXPECT_EQ(failed.damagedEntries, std::vector<std::string>{"big.dat"});
}

// A sink that fails at any byte gives a failure with its cause, never a package that looks whole.
TEST(FullPackage, FailingOutputAtEveryByteIsReported)
{
    Release r;
    r.Add("a.txt", "alpha alpha alpha", 1462356000, true);
    r.Add("b.txt", "bravo", 1462356002, false);
    MemorySink whole;
    PackageOptions options;
    options.nJobs = 2;
    ASSERT_EQ(WriteFullPackage(r.members, options, whole.Sink()).code, ZipWriter::kOk);
    for (std::uint64_t at = 0; at < whole.bytes.size(); ++at) {
        MemorySink failing;
        failing.failAt = at;
        const PackageResult result = WriteFullPackage(r.members, options, failing.Sink());
        EXPECT_EQ(result.code, ZipWriter::kWriteFailed) << at;
        EXPECT_NE(result.cause.kind, ZipCauseKind::None) << at;
        EXPECT_TRUE(failing.closed) << at;
    }
}

// A member whose source is gone fails the package and names the file.
TEST(FullPackage, MissingSourceFailsWithItsName)
{
    Release r;
    r.Add("a.txt", "alpha", 1462356000, false);
    platform::RemoveFile(r.members[0].strSourcePath);
    const PackageResult result = r.Write("zip/p.zip");
    EXPECT_EQ(result.code, ZipWriter::kOpenFailed);
    EXPECT_EQ(result.cause.kind, ZipCauseKind::SourceNotOpened);
    EXPECT_EQ(result.cause.path, r.members[0].strSourcePath);
}

}  // namespace

namespace {

using ferrowind::test::ChangingSource;

// Each member's listing as the sources now are.
void ListSources(std::vector<PackageMember>& members)
{
    for (auto& member : members) {
        const auto st = platform::Stat(member.strSourcePath);
        ASSERT_TRUE(st);
        member.listed = ListedSource{st->size, st->writeTime};
    }
}

}  // namespace

// A member's source that changes while it is read has the package written again from its
// start, twice at most; one that keeps changing fails the package, naming the file. Into a
// caller's sink, which cannot start again, the first change fails it.
TEST(FullPackage, SourceChangingWhileReadIsReadAgainOrFailsThePackage)
{
    struct Case {
        const char* what;
        const char* name;  // the changing member
        std::set<int> changed;
        bool intoSink;
        bool written;
        int examinations;  // of the changing member
    };
    const Case cases[] = {
        {"held still", "big.dat", {}, false, true, 2},
        {"deflated whole: grew during the first read", "a.exe", {1}, false, true, 4},
        {"stored: grew during the first read", "b.zip", {1}, false, true, 4},
        {"blocks: grew during the first read", "big.dat", {1}, false, true, 4},
        {"blocks: changed before the first read", "big.dat", {0}, false, true, 3},
        {"deflated whole: grew during every read", "a.exe", {1, 3, 5}, false, false, 6},
        {"stored: grew during every read", "b.zip", {1, 3, 5}, false, false, 6},
        {"blocks: grew during every read", "big.dat", {1, 3, 5}, false, false, 6},
        {"into a sink: grew during the first read", "a.exe", {1}, true, false, 2},
    };
    Release r;
    r.Add("a.exe", Content(3000, 21), 1462356000, false);
    r.Add("b.zip", RandomBytes(7000, 22), 1462356002, false);
    r.Add("big.dat", Content(2000, 23) + RandomBytes((4u << 20) + 300000, 24), 1462356004, false);  // blocks
    r.Add("c.txt", Content(40, 25), 1462356006, true);
    ListSources(r.members);
    ASSERT_EQ(r.Write("zip/steady.zip").code, ZipWriter::kOk);
    ExpectReadersAccept(r.dir / "zip/steady.zip");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChangingSource changing{c.name, c.changed, false};
        PackageOptions options;
        options.nJobs = 3;
        options.examineSource = changing.Examiner();
        const std::string path = r.dir / ("zip/p" + std::to_string(++n) + ".zip");
        MemorySink sink;
        const PackageResult result = c.intoSink ? WriteFullPackage(r.members, options, sink.Sink())
                                                : WriteFullPackage(r.members, options, path);
        EXPECT_EQ(changing.examinations->load(), c.examinations);
        if (c.written) {
            ASSERT_EQ(result.code, ZipWriter::kOk) << ZipCauseText(result.cause);
            EXPECT_EQ(EntriesOf(path), EntriesOf(r.dir / "zip/steady.zip"));
            continue;
        }
        EXPECT_EQ(result.code, ZipWriter::kOpenFailed);
        EXPECT_EQ(result.cause.kind, ZipCauseKind::SourceChanged);
        EXPECT_EQ(ChangingSource::NameOf(result.cause.path), c.name);
    }
}
