/*
 * Makes ZipWriter fail in eight different ways and checks what LastErrorCause reports afterwards.
 * A table row pairs a closure that provokes one failure, through `add`, `refused` or a direct
 * Create, with the cause expected from it. The closures run one by one inside the loop, because a
 * later call on the same thread replaces the cause. Checks of the number and code page details
 * follow, and a successful add at the end has to reset the kind to None.
 */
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

// A failing call leaves its cause for this thread: the kind, and the file or archive it concerns.
TEST(ZipCause, FailuresLeaveTheirCause)
{
    TempDir dir;
    const std::string archive = dir / "a.zip";
    const std::string present = dir / "present.txt";
    const std::string missing = dir / "missing.txt";
    WriteFile(present, "data");
    // At 300 bytes the name passes the limit of 259 that the cause reports further down.
    const std::string longName(300, 'n');

    // Packs `name` from `source` into a fresh archive; the cause of AddFile.
    const auto add = [&](const std::string& name, const std::string& source, const std::string& codepage) {
        auto writer = ZipWriter::Create(archive, codepage);
        EXPECT_TRUE(writer) << static_cast<int>(ZipWriter::LastErrorCause().kind);
        if (writer) {
            EXPECT_NE(writer->AddFile(name, source), ZipWriter::kOk);
        }
        return ZipWriter::LastErrorCause();
    };
    // The same over an output that refuses every write; the cause of AddFile, or of Close.
    const auto refused = [&](bool close) {
        // The close function succeeds, so a failure of Close has to stem from the refused writes
        // and not from closing the output.
        ZipSink sink{[](const void*, std::size_t) { return false; },
                     [](std::uint64_t, const void*, std::size_t) { return false; }, [] { return true; }};
        auto writer = ZipWriter::Create(std::move(sink));
        EXPECT_NE(writer->AddFile("a.txt", present), ZipWriter::kOk);
        if (close) {
            EXPECT_NE(writer->Close(), ZipWriter::kOk);
        }
        // Without Close this is what AddFile left, ArchiveNotWritten; after Close the cause has
        // become ArchiveIncomplete.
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
        EXPECT_EQ(cause.kind, c.kind) << c.label << ": " << static_cast<int>(cause.kind) << " " << cause.system;
        EXPECT_EQ(cause.archive, c.archive) << c.label;
        EXPECT_EQ(cause.path, c.path) << c.label;
        // The system's wording differs between platforms, so just its presence is compared. Kinds
        // the writer detects by itself, such as an empty name, must leave it empty.
        EXPECT_EQ(!cause.system.empty(), c.system) << c.label << ": " << cause.system;
    }

    // Details of kinds with a number or a code page.
    EXPECT_EQ(add("ab\xff", present, "CP936").number, 2);
    // For the bad byte above, `number` is its offset: 2, right after "ab". Here it is the limit,
    // 259, and not the 300 bytes of the name.
    const ZipCause tooLong = add(longName, present, "CP936");
    EXPECT_EQ(tooLong.number, 259);
    EXPECT_EQ(tooLong.name, "CP936");
    EXPECT_EQ(add("a.txt", present, "NO-SUCH-CODEPAGE").name, "NO-SUCH-CODEPAGE");

    // Success clears the cause.
    auto writer = ZipWriter::Create(archive);
    // The last add above left UnknownCodePage, so None below shows that success resets an older
    // cause.
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->AddFile("p.txt", present), ZipWriter::kOk);
    EXPECT_EQ(ZipWriter::LastErrorCause().kind, ZipCauseKind::None);
    EXPECT_EQ(writer->Close(), ZipWriter::kOk);
}

}  // namespace
