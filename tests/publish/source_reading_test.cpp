// A source file that changes while it is read: read again, and failed as still being written
// when it keeps changing, so that no folder claims a release holding a cut or mixed file.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "changing_source.h"
#include "publish_fixture.h"
#include "source_checksums.h"
#include "zip_directory.h"

using namespace ferrowind;
using namespace testing_folders;
using namespace publish_fixture;
using ferrowind::test::ChangingSource;

namespace {

// The archive's entry as a client extracts it: name, CRC, sizes and data (the access time
// aside: wine moves it on every read).
std::string EntryOf(const std::string& archive)
{
    const std::string bytes = ReadFile(archive);
    const ReadAt read = [&bytes](std::uint64_t offset, void* data, std::size_t size) {
        if (offset > bytes.size() || size > bytes.size() - offset)
            return false;
        std::memcpy(data, bytes.data() + offset, size);
        return true;
    };
    const ZipDirectory dir = ReadZipDirectory(read, bytes.size());
    if (dir.entries.size() != 1)
        return "not one entry: " + archive;
    const ZipDirectoryEntry& e = dir.entries[0];
    ZipProblem problem;
    const auto data = LocateEntryData(read, bytes.size(), e, problem);
    return e.name + " " + std::to_string(e.crc) + " " + std::to_string(e.uncompressedSize) + " " +
           std::to_string(e.dosTime) + " " + (data ? bytes.substr(data->offset, e.compressedSize) : "no data");
}

bool HoldsTemporary(const std::string& dir)
{
    for (const auto& name : Names(dir)) {
        if (name.find(".tmp") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

// Each read examines the file when it is opened and after its last byte; a change seen on
// opening ends that read at once. Three reads at most, then the file is still being written.
TEST(SourceReading, AFileChangingWhileReadIsReadAgainOrFails)
{
    const std::string small = Noise(3000, 7) + std::string(5000, 'x');
    const std::string large = LargeContent();  // packed in blocks on several threads
    struct Case {
        const char* what;
        const std::string* content;
        std::set<int> changed;
        bool byTime;
        unsigned jobs;
        bool packed;
        int examinations;
    };
    const Case cases[] = {
        {"held still", &small, {}, false, 2, true, 2},
        {"grew during the first read", &small, {1}, false, 2, true, 4},
        {"its time moved during the first read", &small, {1}, true, 1, true, 4},
        {"changed before the first read", &small, {0}, false, 2, true, 3},
        {"grew during two reads", &small, {1, 3}, false, 2, true, 6},
        {"grew during every read", &small, {1, 3, 5}, false, 2, false, 6},
        {"changed before every read", &small, {0, 1, 2}, true, 2, false, 3},
        {"blocks: grew during the first read", &large, {1}, false, 4, true, 4},
        {"blocks: grew during every read", &large, {1, 3, 5}, false, 4, false, 6},
        {"blocks, one thread: its time moved during every read", &large, {1, 3, 5}, true, 1, false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace w;
        w.Source("keep.txt", "kept");
        w.Source("setup.msi", *c.content);
        PublishInputs in = w.Inputs();
        in.nJobs = c.jobs;
        ASSERT_TRUE(Publish(in, w.previous).Succeeded());
        const std::string steady = EntryOf(w.tool + "/test/setup.zip");
        const auto before = ferrowind::test::Snapshot(w.tool + "/source");

        ChangingSource changing{"setup.msi", c.changed, c.byTime};
        in.examineSource = changing.Examiner();
        const PublishReport report = Publish(in, w.previous);

        EXPECT_EQ(changing.examinations->load(), c.examinations);
        EXPECT_EQ(ferrowind::test::Snapshot(w.tool + "/source"), before);
        for (const char* folder : {"/test", "/product"}) {
            const std::string dir = w.tool + folder;
            EXPECT_EQ(ferrowind::test::Exists(dir + "/app.xml"), c.packed) << dir;
            EXPECT_EQ(ferrowind::test::Exists(dir + "/setup.zip"), c.packed) << dir;
            EXPECT_FALSE(HoldsTemporary(dir)) << dir;
            if (c.packed) {
                EXPECT_EQ(EntryOf(dir + "/setup.zip"), steady) << dir;  // the bytes of a file read once
            }
        }
        if (c.packed) {
            EXPECT_TRUE(report.Succeeded()) << (FailureLines(report).empty() ? "" : FailureLines(report)[0]);
            continue;
        }
        EXPECT_FALSE(report.Succeeded());
        ASSERT_EQ(report.FailedCount(), 1u);
        const auto failed = std::find_if(report.files.begin(), report.files.end(), [](const FileResult& f) { return !f.ok; });
        ASSERT_NE(failed, report.files.end());
        EXPECT_EQ(failed->failure.kind, FailureKind::SourceStillWritten);
        EXPECT_EQ(failed->strFileName, "setup.msi");
        EXPECT_NE(FailureText(failed->failure).find("setup.msi: still being written"), std::string::npos);
    }
}

// The contents check takes a CRC only of a file that held still while it was read, and was
// as the listing saw it.
TEST(SourceReading, ChecksumOnlyOfAFileThatHeldStill)
{
    TempDir tmp;
    const std::string path = tmp / "data.bin";
    const std::string content = Noise(300000, 3);
    WriteFile(path, content);
    SetMtime(path, 1462356000);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    const ListedSource listed{content.size(), 1462356000};

    struct Case {
        const char* what;
        ListedSource listed;
        std::set<int> changed;
        bool read;
        int examinations;
    };
    const Case cases[] = {
        {"held still", listed, {}, true, 2},
        {"grew during the first read", listed, {1}, true, 4},
        {"grew during every read", listed, {1, 3, 5}, false, 6},
        {"listed at another size", {content.size() - 1, listed.writeTime}, {}, false, 3},
        {"listed at another time", {content.size(), listed.writeTime - 1}, {}, false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChangingSource changing{"data.bin", c.changed, false};
        const auto sums = ChecksumFiles({{path, c.listed}}, 1, changing.Examiner());
        ASSERT_EQ(sums.size(), 1u);
        EXPECT_EQ(sums[0].has_value(), c.read);
        if (sums[0]) {
            EXPECT_EQ(sums[0]->crc, crc);
            EXPECT_EQ(sums[0]->size, content.size());
        }
        EXPECT_EQ(changing.examinations->load(), c.examinations);
    }
}

// A real append between two blocks of a large file's read, seen by the examination after its
// last read: the file is still being written. Where the system lets no one write a file being
// read (Windows, wine), the append fails, and the file read is the file shipped.
TEST(SourceReading, AFileAppendedToBetweenItsBlocksFails)
{
    Workspace w;
    const std::string content = LargeContent();
    w.Source("big.bin", content);
    const std::string path = w.tool + "/source/big.bin";
    PublishInputs in = w.Inputs();
    in.nJobs = 1;  // the append comes between two blocks, before the last is read
    bool tried = false;
    bool appended = false;
    const auto appendOnce = [&](const PublishProgress& progress) {
        if (tried || progress.nBytesDone == 0)
            return;
        tried = true;
        std::ofstream(std::filesystem::path(path), std::ios::app | std::ios::binary) << "more";
        appended = ReadFile(path).size() > content.size();
    };
    const PublishReport report = Publish(in, w.previous, appendOnce);
    ASSERT_TRUE(tried);
    for (const char* folder : {"/test", "/product"}) {
        EXPECT_EQ(ferrowind::test::Exists(w.tool + folder + "/app.xml"), !appended) << folder;
        EXPECT_EQ(ferrowind::test::Exists(w.tool + folder + "/big.zip"), !appended) << folder;
    }
    if (!appended) {
        EXPECT_TRUE(report.Succeeded());
        ExpectReadableByPython(w.tool + "/product");
        return;
    }
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].failure.kind, FailureKind::SourceStillWritten);
}
