// The checks of a publishing folder against what a folder may hold that no publish wrote:
// archive names in app.xml that are no file names, data that inflates past its recorded size,
// and archives one summer-time shift away from app.xml's time.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive_time.h"
#include "cli_texts.h"
#include "file_inventory.h"
#include "promote.h"
#include "publish_fixture.h"
#include "sys.h"
#include "time_zone.h"
#include "verify_archive.h"

using namespace ferrowind;
using namespace testing_folders;
using namespace publish_fixture;

namespace {

using K = VerifyFindingKind;

struct Found {
    K kind;
    std::string path;
    std::vector<std::string> details;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << VerifyFindingName(f.kind) << " " << f.path;
}

std::vector<Found> Kinds(const std::vector<VerifyFinding>& findings)
{
    std::vector<Found> out;
    for (const auto& f : findings)
        out.push_back({f.kind, f.strPath, f.details});
    return out;
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

void Put32(std::string& b, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

std::uint32_t Get32(const std::string& b, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(b[at + i]);
    return value;
}

// Sets the uncompressed size both headers record for the only entry of `zip`.
std::string WithRecordedSize(std::string zip, std::uint32_t size)
{
    const std::size_t end = zip.size() - 22;
    const std::size_t central = Get32(zip, end + 16);
    const std::size_t local = Get32(zip, central + 42);
    Put32(zip, local + 22, size);
    Put32(zip, central + 24, size);
    return zip;
}

}  // namespace

// app.xml names its archives; each name is a file of the folder. One with a separator, "..",
// a drive or a device in it is the manifest's problem, and nothing it would reach is read:
// here a sound copy of the archive lies where each such name leads outside the folder.
TEST(VerifyNames, ArchiveNamesThatAreNoFileNamesAreTheManifestsProblem)
{
    const char* const names[] = {"../x.zip", "sub/x.zip", "..\\x.zip", "C:x.zip", "/etc/x.zip", "con.zip",
                                 "x.zip.", "nul.txt.zip", "a|b.zip"};
    for (const std::string name : names) {
        Workspace w;
        w.Source("x.txt", "the program's data");
        ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded()) << name;
        const std::string server = w.tool + "/server";
        const std::string folder = server + "/in";
        const std::string archive = ReadFile(w.tool + "/product/x.zip");
        WriteFile(server + "/x.zip", archive);         // where "../x.zip" and "..\x.zip" lead
        WriteFile(folder + "/sub/x.zip", archive);     // where "sub/x.zip" leads
        std::string manifest = ReadFile(w.tool + "/product/app.xml");
        Replace(manifest, ">x.zip<", ">" + name + "<");
        WriteFile(folder + "/app.xml", manifest);
        MakeDirectories(w.tool + "/empty");
        const auto before = Snapshot(w.tool);

        const std::vector<Found> expected = {
            {K::ManifestArchiveNameUnusable, InSystemSeparators(folder + "/app.xml"), {name}}};
        EXPECT_EQ(Kinds(VerifyPublishingDirectory(folder).problems), expected) << name;
        EXPECT_EQ(Kinds(VerifyPublishingDirectory(folder, {.complete = true}).problems), expected) << name;
        EXPECT_EQ(Kinds(VerifyPublishingDirectory(folder, {.strSourceDir = w.tool + "/empty"}).problems), expected)
            << name;
        const PromoteResult promoted = Promote(w.tool, folder);
        EXPECT_EQ(promoted.outcome, PromoteOutcome::Refused) << name;
        EXPECT_EQ(Kinds(promoted.problems), expected) << name;
        EXPECT_EQ(Snapshot(w.tool), before) << name << ": nothing is written, the tool's app.xml stays";
    }
}

// A folder whose publish stopped before app.xml (a full disk) holds no release: its missing or
// unsound app.xml is the first thing said, and its archives are checked but none is called a
// leftover of an earlier release; with a sound app.xml an archive it does not name is.
TEST(VerifyManifest, WithoutASoundAppXmlNoArchiveIsALeftover)
{
    struct Case {
        const char* what;
        const char* manifest;  // null: none
        std::optional<K> first;  // the first problem; none when there is none
        bool leftoverNoted;
    };
    const Case cases[] = {
        {"no app.xml", nullptr, K::ManifestMissing, false},
        {"app.xml not well-formed", "<Tidewater><download_files>", K::ManifestNotParsed, false},
        {"app.xml naming one of the archives", "", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace w;
        w.Source("a.exe", "a");
        w.Source("b.dll", "b");
        ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
        const std::string folder = w.tool + "/product";
        std::string manifest = ReadFile(folder + "/app.xml");
        Replace(manifest, ">b.zip<", ">a.zip<");  // b.zip is then named by nothing
        std::filesystem::remove(folder + "/app.xml");
        if (c.manifest)
            WriteFile(folder + "/app.xml", *c.manifest ? std::string(c.manifest) : manifest);

        const VerifyReport report = VerifyPublishingDirectory(folder);
        if (!c.first) {
            EXPECT_EQ(Lines(report.problems), std::vector<std::string>{});
        } else {
            ASSERT_FALSE(report.problems.empty());
            EXPECT_EQ(report.problems.front().kind, c.first);
        }
        std::vector<Found> notes;
        if (c.leftoverNoted)
            notes.push_back({K::NotNamedInAppXml, InSystemSeparators(folder + "/b.zip"), {}});
        EXPECT_EQ(Kinds(report.notes), notes);
    }
}

// The previous release's app.xml read for pairing: a name that is no file name is said once
// and pairs with nothing, nor is it listed as removed; the sound entries pair as ever.
TEST(VerifyNames, PreviousReleaseNamesThatAreNoFileNamesPairWithNothing)
{
    Workspace w;
    w.Source("x.txt", "kept", 1462356000);
    w.Source("y.txt", "new");
    const CReleaseManifest previous = Previous({{"x.zip", "2016-05-04 10:00:00", "", ""},
                                                {"../y.zip", "2016-05-04 10:00:00", "", ""},
                                                {"C:y.zip", "2016-05-04 10:00:00", "", ""},
                                                {"../y.zip", "2016-05-04 10:00:00", "", ""},
                                                {"gone.zip", "2016-05-04 10:00:00", "", ""}});
    const ReleasePlan plan = PlanRelease(w.Inputs(), ListFiles(w.tool + "/source"), previous);
    ASSERT_EQ(plan.files.size(), 2u);
    EXPECT_EQ(plan.files[0].decision, FileDecision::Unchanged);
    EXPECT_EQ(plan.files[1].decision, FileDecision::New);
    EXPECT_EQ(plan.removed, std::vector<std::string>{"gone.zip"});
    ASSERT_EQ(plan.warnings.size(), 2u);
    EXPECT_EQ(plan.warnings[0].kind, WarningKind::PreviousArchiveNameUnusable);
    EXPECT_EQ(plan.warnings[0].names, std::vector<std::string>{"../y.zip"});
    EXPECT_EQ(plan.warnings[1].names, std::vector<std::string>{"C:y.zip"});
    EXPECT_EQ(WarningText(plan.warnings[0]),
              "the previous release's app.xml names the archive \"../y.zip\", which is no plain file name: that entry "
              "is ignored, and no file is paired with it");
}

// An archive or package entry whose few bytes inflate far past the size its headers record
// is wrong as soon as one byte too many comes out; the finding says so rather than counting
// what the whole stream would make.
TEST(VerifyInflating, DataPastTheRecordedSizeStopsTheCheck)
{
    Workspace w;
    w.Source("big.txt", std::string(24u << 20, 'a'));  // deflates to some 24 kB
    PublishInputs in = w.Inputs();
    in.strFullPackageDir = w.tool + "/zip";
    MakeDirectories(in.strFullPackageDir);
    ASSERT_TRUE(Publish(in, w.previous).Succeeded());
    const std::string archive = w.tool + "/server/big.zip";
    WriteFile(archive, WithRecordedSize(ReadFile(w.tool + "/product/big.zip"), 200000));
    const std::string package = w.tool + "/server/package.zip";
    WriteFile(package, WithRecordedSize(ReadFile(w.tool + "/zip/Demo-2.0.zip"), 200000));

    EXPECT_EQ(Kinds(VerifyArchive(archive)),
              (std::vector<Found>{{K::DataPastRecordedSize, InSystemSeparators(archive), {"200000"}}}));
    EXPECT_EQ(Kinds(VerifyFullPackage(package)),
              (std::vector<Found>{{K::PackageEntryPastRecordedSize, InSystemSeparators(package), {"big.txt", "200000"}}}));
    // Recorded one byte short, the data is still past it; recorded right, it is sound.
    WriteFile(archive, WithRecordedSize(ReadFile(w.tool + "/product/big.zip"), (24u << 20) - 1));
    EXPECT_EQ(Kinds(VerifyArchive(archive)).size(), 1u);
    EXPECT_EQ(Kinds(VerifyArchive(w.tool + "/product/big.zip")), std::vector<Found>{});
    EXPECT_EQ(Kinds(VerifyFullPackage(w.tool + "/zip/Demo-2.0.zip")), std::vector<Found>{});
}

// An archive exactly one hour older than app.xml's createtime, packed in winter and in
// summer: the same build where the verifying zone has summer time of an hour, an older one
// where it has none.
class VerifyZone : public testing::TestWithParam<const char*> {};

TEST_P(VerifyZone, AnHourOlderArchivePassesOnlyWhereTheZoneHasSummerTime)
{
    const test::ScopedTimeZone zone(GetParam());
    FERROWIND_REQUIRE_ZONE(zone, GetParam());
    const bool summerTime = std::string(GetParam()) == "Europe/Berlin";
    EXPECT_EQ(platform::SummerTimeShift(), summerTime ? 3600 : 0);
    for (const long long built : {1452852000LL, 1468576800LL}) {  // 2016-01-15 and 2016-07-15 10:00 UTC
        Workspace named;
        named.Source("a.txt", "build", built);
        ASSERT_TRUE(Publish(named.Inputs(), named.previous).Succeeded());
        Workspace older;
        older.Source("a.txt", "build", built - 3600);
        ASSERT_TRUE(Publish(older.Inputs(), older.previous).Succeeded());
        const std::string server = named.tool + "/product";
        WriteFile(server + "/a.zip", ReadFile(older.tool + "/product/a.zip"));

        const auto problems = Kinds(VerifyPublishingDirectory(server, {.complete = true}).problems);
        if (summerTime) {
            EXPECT_EQ(problems, std::vector<Found>{}) << built;
        } else {
            ASSERT_EQ(problems.size(), 1u) << built;
            EXPECT_EQ(problems[0].kind, K::OlderBuild) << built;
            EXPECT_EQ(problems[0].path, InSystemSeparators(server + "/a.zip"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(InZone, VerifyZone, testing::Values("Asia/Shanghai", "Europe/Berlin", "UTC"), test::ZoneLabel);
