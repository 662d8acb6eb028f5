// The full package a publish writes beside the release, its refusals, and the checks of a
// package and of the release server's folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "archive_time.h"
#include "cli_texts.h"
#include "promote.h"
#include "publish_fixture.h"
#include "time_zone.h"
#include "verify_archive.h"

using namespace ferrowind;
using namespace testing_folders;
using namespace publish_fixture;

namespace {

// A workspace with a full-package folder holding an older package and a file of the user's.
struct PackageWorkspace : Workspace {
    std::string zip = tool + "/zip";
    PackageWorkspace()
    {
        WriteFile(zip + "/演示程序-1.0.zip", "an older package");
        WriteFile(zip + "/notes.txt", "the user's");
        Source("app.exe", "the program");
        Source("data.bin", Noise(70000, 7), 1462356100);
        Source("bundle.zip", "stored as it is");
    }
    PublishInputs Inputs() const
    {
        PublishInputs in = Workspace::Inputs();
        in.strFullPackageDir = zip;
        in.fields = {"演示程序", "1.0", "2.0.7"};
        return in;
    }
};

// As the publish forms it: the folder, the system's separator, the name.
std::string PackageIn(const PackageWorkspace& w, const std::string& version = "2.0.7")
{
    return w.zip + ferrowind::platform::kPathSeparator + "演示程序-" + version + ".zip";
}

PublishInputs WithVersion(PublishInputs in, const std::string& version)
{
    in.fields.strMaxVer = version;
    return in;
}

}  // namespace

// The first release and a delta of it: the package holds every file, comes beside the older
// ones under its own name, replaces one of the same name, and copies what was packed already.
TEST(PublishPackage, WrittenBesideOlderPackagesFromDataAlreadyCompressed)
{
    PackageWorkspace w;
    std::vector<PublishProgress> seen;
    const auto first = Publish(w.Inputs(), w.previous, [&](const PublishProgress& p) { seen.push_back(p); });
    ASSERT_TRUE(first.Succeeded()) << SummaryText(first);
    EXPECT_EQ(first.strPackage, PackageIn(w));
    EXPECT_EQ(SummaryText(first), "3 archives, 0 unchanged, 0 failed, full package " + PackageIn(w));
    EXPECT_EQ(first.packageCounts.nFromArchives, 3u);
    EXPECT_EQ(first.packageCounts.nFromSources, 0u);
    EXPECT_EQ(Names(w.zip), (std::vector<std::string>{"notes.txt", "演示程序-1.0.zip", "演示程序-2.0.7.zip"}));
    EXPECT_EQ(ReadFile(w.zip + "/演示程序-1.0.zip"), "an older package");
    EXPECT_EQ(Lines(VerifyFullPackage(PackageIn(w))), std::vector<std::string>{});
    const auto python = test::RunHostTool("/usr/bin/python3 -c \"import sys,zipfile\n"
                                          "z=zipfile.ZipFile(sys.argv[1])\n"
                                          "assert z.testzip() is None\n"
                                          "assert len(z.namelist())==3\" " +
                                          test::ShellQuoted(PackageIn(w)));
    if (python) {  // where host programs can be run
        EXPECT_EQ(python->status, 0) << python->output;
    }
    // Each source file counts once, though it has an archive and a package entry.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().nFilesTotal, 3u);
    EXPECT_EQ(seen.back().nFilesDone, 3u);
    EXPECT_EQ(seen.back().nBytesDone, seen.back().nBytesTotal);

    // The next release from this one: one file changed. Under the same version its package
    // would take the name of the release clients have: refused, nothing touched.
    const CReleaseManifest released = LoadAppXml(w.tool + "/product/app.xml");
    w.Source("app.exe", "the program, mended", 1462356200);
    const std::string before = ReadFile(PackageIn(w));
    const std::string testManifest = ReadFile(w.tool + "/test/app.xml");
    const auto sameVersion = Publish(w.Inputs(), released);
    ASSERT_EQ(sameVersion.refusals.size(), 1u);
    EXPECT_EQ(sameVersion.refusals[0].kind, RefusalKind::PackageOfOtherRelease);
    EXPECT_EQ(sameVersion.refusals[0].field, PublishField::MaxVersion);
    EXPECT_EQ(sameVersion.refusals[0].names, std::vector<std::string>{PackageIn(w)});
    EXPECT_EQ(ReadFile(PackageIn(w)), before);
    EXPECT_EQ(ReadFile(w.tool + "/test/app.xml"), testManifest);

    // Raised, it comes beside the previous one, which it takes its unchanged entries from.
    const auto delta = Publish(WithVersion(w.Inputs(), "2.0.8"), released);
    ASSERT_TRUE(delta.Succeeded()) << SummaryText(delta);
    EXPECT_EQ(delta.strPackage, PackageIn(w, "2.0.8"));
    EXPECT_EQ(delta.packageCounts.nFromArchives, 1u);
    EXPECT_EQ(delta.packageCounts.nFromEarlierPackage, 2u);
    EXPECT_EQ(delta.packageCounts.nFromSources, 0u);
    EXPECT_EQ(ReadFile(PackageIn(w)), before);
    EXPECT_EQ(Names(w.zip), (std::vector<std::string>{"notes.txt", "演示程序-1.0.zip", "演示程序-2.0.7.zip",
                                                      "演示程序-2.0.8.zip"}));
    EXPECT_EQ(Lines(VerifyFullPackage(PackageIn(w, "2.0.8"))), std::vector<std::string>{});

    // The same release published again may replace its own package.
    const auto again = Publish(WithVersion(w.Inputs(), "2.0.8"), released);
    ASSERT_TRUE(again.Succeeded()) << SummaryText(again);
    EXPECT_EQ(again.strPackage, PackageIn(w, "2.0.8"));
}

// Package folders a publish would destroy or take for sources are refused before anything is
// touched.
TEST(PublishPackage, RefusedBeforeAnythingIsTouched)
{
    PackageWorkspace w;
    struct Case {
        const char* what;
        void (*change)(PublishInputs&, const PackageWorkspace&);
        RefusalKind kind;
        PublishField field;
    };
    const Case cases[] = {
        {"package folder is the test folder", [](PublishInputs& in, const PackageWorkspace& w) { in.strFullPackageDir = w.tool + "/test"; },
         RefusalKind::PackageFolderInside, PublishField::FullPackageDir},
        {"package folder inside the source", [](PublishInputs& in, const PackageWorkspace& w) { in.strFullPackageDir = w.tool + "/source"; },
         RefusalKind::PackageFolderInside, PublishField::FullPackageDir},
        {"package folder inside the source, its name unusable",
         [](PublishInputs& in, const PackageWorkspace& w) {
             in.strFullPackageDir = w.tool + "/source";
             in.fields = {"nul", "", ""};
         },
         RefusalKind::PackageFolderInside, PublishField::FullPackageDir},
    };
    const auto before = Snapshot(w.tmp.path());
    for (const auto& c : cases) {
        PublishInputs in = w.Inputs();
        c.change(in, w);
        const auto report = Publish(in, w.previous);
        ASSERT_EQ(report.refusals.size(), 1u) << c.what;
        EXPECT_EQ(report.refusals[0].kind, c.kind) << c.what << ": " << RefusalText(report.refusals[0]);
        EXPECT_EQ(report.refusals[0].field, c.field) << c.what;
        EXPECT_EQ(Snapshot(w.tmp.path()), before) << c.what;
    }
    EXPECT_EQ(FullPackageName({"", "", ""}), "package.zip");
    EXPECT_EQ(FullPackageName({"demo", "", ""}), "demo.zip");
    EXPECT_EQ(FullPackageName({"", "", "2.0"}), "package-2.0.zip");
}

// A program name or version holding characters Windows cannot hold in a file name never stops
// the release: the package's name has them replaced, said once; a name still unusable leaves
// the package out with a warning. app.xml keeps the program name as it was given.
TEST(PublishPackage, NameWindowsCannotHoldNeverStopsTheRelease)
{
    struct Case {
        const char* program;
        const char* version;
        const char* package;  // nullptr: none written
        std::optional<WarningKind> warning;
    };
    const std::string tooLong(300, 'x');
    const Case cases[] = {
        {"My:App", "1.0", "My_App-1.0.zip", WarningKind::PackageNameReplaced},
        {"AC/DC Player", "2.0", "AC_DC Player-2.0.zip", WarningKind::PackageNameReplaced},
        {"Tom & Jerry's \"<Best>\" App", "3.1", "Tom & Jerry's __Best__ App-3.1.zip", WarningKind::PackageNameReplaced},
        {"演示程序", "2|3", "演示程序-2_3.zip", WarningKind::PackageNameReplaced},
        {"a\\b?*", "", "a_b__.zip", WarningKind::PackageNameReplaced},
        {"Demo", "2.0", "Demo-2.0.zip", std::nullopt},
        {"nul", "", nullptr, WarningKind::PackageNameUnusable},
        {"ConOut$", "", nullptr, WarningKind::PackageNameUnusable},
        {"com² ", "", nullptr, WarningKind::PackageNameUnusable},
        {"CON.app", "1.0", nullptr, WarningKind::PackageNameUnusable},
        {"prn:", "", "prn_.zip", WarningKind::PackageNameReplaced},
        {tooLong.c_str(), "1.0", nullptr, WarningKind::PackageNameUnusable},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.program) + " " + c.version;
        PackageWorkspace w;
        PublishInputs in = w.Inputs();
        in.fields = {c.program, "1.0", c.version};
        const auto report = Publish(in, w.previous);
        ASSERT_TRUE(report.refusals.empty()) << what << ": " << RefusalText(report.refusals[0]);
        EXPECT_TRUE(report.Succeeded()) << what << ": " << SummaryText(report);
        EXPECT_TRUE(VerifyPublishingDirectory(w.tool + "/product").Ok()) << what;
        EXPECT_EQ(LoadAppXml(w.tool + "/test/app.xml").m_strProgramName, c.program) << what;
        std::vector<std::string> expected{"notes.txt", "演示程序-1.0.zip"};
        if (c.package) {
            expected.push_back(c.package);
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(report.strPackage, w.zip + ferrowind::platform::kPathSeparator + c.package) << what;
            EXPECT_EQ(Lines(VerifyFullPackage(report.strPackage)), std::vector<std::string>{}) << what;
        } else {
            EXPECT_EQ(report.strPackage, "") << what;
            EXPECT_EQ(SummaryText(report), "3 archives, 0 unchanged, 0 failed") << what;
        }
        EXPECT_EQ(Names(w.zip), expected) << what;
        std::vector<WarningKind> warned;
        for (const auto& warning : report.warnings) {
            if (warning.kind == WarningKind::PackageNameReplaced || warning.kind == WarningKind::PackageNameUnusable)
                warned.push_back(warning.kind);
        }
        EXPECT_EQ(warned, c.warning ? std::vector<WarningKind>{*c.warning} : std::vector<WarningKind>{}) << what;
    }

    // No package folder: nothing to name, nothing said.
    PackageWorkspace w;
    PublishInputs in = w.Inputs();
    in.strFullPackageDir.clear();
    in.fields = {"My:App", "1.0", "1.0"};
    const auto report = Publish(in, w.previous);
    EXPECT_TRUE(report.Succeeded()) << SummaryText(report);
    for (const auto& warning : report.warnings)
        EXPECT_NE(warning.kind, WarningKind::PackageNameReplaced) << WarningText(warning);
}

// A folder that does not exist means no package, said in the summary; an empty field, none
// and nothing said; a package that cannot be written fails the run after the release is whole.
TEST(PublishPackage, MissingFolderNoneAndAFailedPackage)
{
    PackageWorkspace w;
    PublishInputs in = w.Inputs();
    in.strFullPackageDir = w.tool + "/nowhere";
    const auto missing = Publish(in, w.previous);
    ASSERT_TRUE(missing.Succeeded()) << SummaryText(missing);
    EXPECT_EQ(missing.strPackage, "");
    EXPECT_EQ(missing.strPackageFolderMissing, w.tool + "/nowhere");
    EXPECT_NE(SummaryText(missing).find("no full package"), std::string::npos) << SummaryText(missing);

    in.strFullPackageDir.clear();
    const auto none = Publish(in, w.previous);
    EXPECT_EQ(SummaryText(none), "3 archives, 0 unchanged, 0 failed");

    // A folder under the package's name: the package is written, but cannot take its name.
    MakeDirectories(PackageIn(w) + "/in-the-way");
    const auto failed = Publish(w.Inputs(), w.previous);
    EXPECT_FALSE(failed.Succeeded());
    ASSERT_EQ(failed.failures.size(), 1u);
    EXPECT_EQ(failed.failures[0].kind, FailureKind::PackageNotPlaced);
    EXPECT_EQ(failed.failures[0].strPath, PackageIn(w));
    EXPECT_TRUE(failed.ReleaseComplete());
    EXPECT_FALSE(missing.failures.size() != 0 || !missing.ReleaseComplete());
    EXPECT_TRUE(VerifyPublishingDirectory(w.tool + "/product").Ok());  // the release itself is whole
    EXPECT_EQ(Names(w.zip), (std::vector<std::string>{"notes.txt", "演示程序-1.0.zip", "演示程序-2.0.7.zip"}))
        << "the package's temporary file is removed";
}

// verify --complete wants every archive app.xml names; verify of a package reads every entry.
TEST(PublishPackage, VerifyTheServersFolderAndAPackage)
{
    PackageWorkspace w;
    ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
    const std::string product = w.tool + "/product";
    EXPECT_TRUE(VerifyPublishingDirectory(product, {.complete = true}).Ok());
    ferrowind::platform::RemoveFile(product + "/data.zip");
    EXPECT_TRUE(VerifyPublishingDirectory(product).Ok()) << "a delta release's folder lacks archives";
    EXPECT_EQ(Lines(VerifyPublishingDirectory(product, {.complete = true}).problems),
              std::vector<std::string>{InSystemSeparators(product + "/data.zip") + ": named in app.xml but missing"});

    std::string package = ReadFile(PackageIn(w));
    const auto at = package.find("data.bin") + 8 + 17 + 100;  // inside data.bin's deflated data
    package[at] = static_cast<char>(package[at] ^ 0x55);
    WriteFile(w.zip + "/altered.zip", package);
    const auto problems = Lines(VerifyFullPackage(w.zip + "/altered.zip"));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("\"data.bin\""), std::string::npos) << problems[0];
    EXPECT_FALSE(VerifyFullPackage(w.zip + "/notes.txt").empty());
}

// An archive's entry time against app.xml's createtime: both the publishing machine's local
// time, the DOS time to two seconds and the extended timestamp (local time less the standard
// offset) to the second; the zone's summer-time shift between seasons is the same build, and
// no other difference is.
TEST(VerifyComplete, BuildTimesCompareInThePublishersLocalTime)
{
    const std::int64_t t = 1462356000;  // 2016-05-04 10:00:00 as a local time, an even second
    const struct {
        const char* what;
        std::int64_t archive;           // the archive's local time
        std::int64_t standardOffset;    // the publishing machine's, for the extended timestamp
        bool timestamp;                 // the entry has an extended timestamp
        std::string createTime;
        std::int64_t summerShift;       // the verifying zone's
        BuildTime expected;
    } cases[] = {
        {"the same second", t, 8 * 3600, true, "2016-05-04 10:00:00", 0, BuildTime::Same},
        {"west of UTC", t + 7, -5 * 3600, true, "2016-05-04 10:00:07", 3600, BuildTime::Same},
        {"one second older", t, 3600, true, "2016-05-04 10:00:01", 3600, BuildTime::Older},
        {"one second newer", t + 1, 0, true, "2016-05-04 10:00:00", 3600, BuildTime::Newer},
        {"without a timestamp, DOS time's two seconds", t + 1, 0, false, "2016-05-04 10:00:00", 0, BuildTime::Same},
        {"a day older", t - 86400, 0, true, "2016-05-04 10:00:00", 3600, BuildTime::Older},
        {"a minute newer", t + 60, 0, false, "2016-05-04 10:00:00", 3600, BuildTime::Newer},
        {"packed in summer time, app.xml in standard time", t + 3600, 3600, true, "2016-05-04 10:00:00", 3600,
         BuildTime::Same},
        {"packed in standard time, app.xml in summer time", t - 3600, 3600, true, "2016-05-04 10:00:00", 3600,
         BuildTime::Same},
        {"an hour older where the zone has no summer time", t - 3600, 8 * 3600, true, "2016-05-04 10:00:00", 0,
         BuildTime::Older},
        {"an hour newer where the zone has no summer time", t + 3600, 8 * 3600, true, "2016-05-04 10:00:00", 0,
         BuildTime::Newer},
        {"half an hour of summer time", t - 1800, 37800, true, "2016-05-04 10:00:00", 1800, BuildTime::Same},
        {"an hour where summer time is half an hour", t - 3600, 37800, true, "2016-05-04 10:00:00", 1800,
         BuildTime::Older},
        {"two hours where summer time is one", t + 7200, 3600, true, "2016-05-04 10:00:00", 3600, BuildTime::Newer},
        {"half an hour where summer time is one", t - 1800, 3600, true, "2016-05-04 10:00:00", 3600,
         BuildTime::Older},
        {"an hour and a second", t + 3601, 0, true, "2016-05-04 10:00:00", 3600, BuildTime::Newer},
        {"app.xml with no time", t, 0, true, "Invalid DateTime", 3600, BuildTime::Unknown},
    };
    for (const auto& c : cases) {
        std::uint16_t dosTime = 0;
        std::uint16_t dosDate = 0;
        zip::DosTimeDate(c.archive, dosTime, dosDate);
        const auto unixTime = c.timestamp ? std::optional(zip::UnixTime(c.archive, c.standardOffset)) : std::nullopt;
        EXPECT_EQ(CompareBuildTime(c.createTime, dosTime, dosDate, unixTime, c.summerShift), c.expected) << c.what;
    }
}

// The server's folder with the new app.xml and the previous release's a.zip, whose new copy
// never arrived, is incomplete; with the right a.zip it passes.
TEST(VerifyComplete, AnArchiveOfAnotherReleaseIsReported)
{
    const test::ScopedTimeZone utc("UTC");
    FERROWIND_REQUIRE_ZONE(utc, "UTC");
    Workspace w;
    const std::string product = w.tool + "/product";
    const std::string server = w.tool + "/server";
    MakeDirectories(server);
    w.Source("a.txt", "build 1", 1462356000);  // 2016-05-04 10:00:00 UTC
    ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
    const std::string firstArchive = ReadFile(product + "/a.zip");
    const std::string firstManifest = ReadFile(product + "/app.xml");
    w.Source("a.txt", "build 2", 1462442461);  // a day, a minute and a second later
    ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
    const std::string secondArchive = ReadFile(product + "/a.zip");
    const std::string secondManifest = ReadFile(product + "/app.xml");

    const std::string archive = InSystemSeparators(server + "/a.zip");
    const struct {
        const char* what;
        const std::string& manifest;
        const std::string& archive;
        std::vector<std::string> problems;
    } cases[] = {
        {"the release as published", secondManifest, secondArchive, {}},
        {"the earlier a.zip", secondManifest, firstArchive,
         {archive + ": holds an older build than app.xml names (2016-05-04 10:00:00 in the archive, "
                    "2016-05-05 10:01:01 in app.xml)"}},
        {"the earlier app.xml", firstManifest, secondArchive,
         {archive + ": holds a newer build than app.xml names (2016-05-05 10:01:01 in the archive, "
                    "2016-05-04 10:00:00 in app.xml)"}},
    };
    for (const auto& c : cases) {
        WriteFile(server + "/app.xml", c.manifest);
        WriteFile(server + "/a.zip", c.archive);
        EXPECT_EQ(Lines(VerifyPublishingDirectory(server, {.complete = true}).problems), c.problems) << c.what;
        EXPECT_TRUE(VerifyPublishingDirectory(server).Ok()) << c.what << ": times are for --complete";
    }
}

// The values the dialogs' verify and promote show: a leftover archive is a note, the source
// tree's differences are problems naming the file, a folder that does not exist is missing.
TEST(VerifyServerFolder, NotesProblemsAndAMissingFolderAsValues)
{
    using K = VerifyFindingKind;
    Workspace w;
    const std::string product = w.tool + "/product";
    const std::string server = w.tool + "/server";
    MakeDirectories(server);
    w.Source("a.txt", "a");
    w.Source("b.txt", "b");
    for (const bool dropped : {false, true}) {  // the second release leaves b.txt out
        if (dropped)
            ferrowind::platform::RemoveFile(w.tool + "/source/b.txt");
        ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
        for (const std::string name : {"app.xml", "a.zip", "b.zip"}) {
            if (ferrowind::platform::Stat(product + "/" + name))
                WriteFile(server + "/" + name, ReadFile(product + "/" + name));
        }
    }
    VerifyOptions options;
    options.complete = true;
    options.strSourceDir = w.tool + "/source";
    const VerifyReport whole = VerifyPublishingDirectory(server, options);
    EXPECT_TRUE(whole.Ok()) << testing::PrintToString(Lines(whole.problems));
    ASSERT_EQ(whole.notes.size(), 1u);
    EXPECT_EQ(whole.notes[0].kind, K::NotNamedInAppXml);
    EXPECT_EQ(whole.notes[0].strPath, InSystemSeparators(server + "/b.zip"));

    w.Source("a.txt", "A");  // the same size, another CRC
    const VerifyReport changed = VerifyPublishingDirectory(server, options);
    ASSERT_EQ(changed.problems.size(), 1u);
    EXPECT_EQ(changed.problems[0].kind, K::SourceDiffers);
    EXPECT_EQ(changed.problems[0].strPath, InSystemSeparators(server + "/a.zip"));
    EXPECT_EQ(changed.problems[0].details,
              (std::vector<std::string>{"a.txt", "1", "e8b7be43", InSystemSeparators(w.tool + "/source/a.txt"), "1",
                                        "d3d99e8b"}));

    const VerifyReport gone = VerifyPublishingDirectory(w.tool + "/nowhere");
    EXPECT_TRUE(gone.missing);
    EXPECT_FALSE(gone.Ok());
    ASSERT_EQ(gone.problems.size(), 1u);
    EXPECT_EQ(gone.problems[0].kind, K::FolderMissing);
    const PromoteResult refused = Promote(w.tool, w.tool + "/nowhere");
    EXPECT_EQ(refused.outcome, PromoteOutcome::Refused);
    ASSERT_EQ(refused.problems.size(), 1u);
    EXPECT_EQ(refused.problems[0].kind, K::FolderMissing);
}

// Published where summer time is in force, verified in another zone: the same release.
TEST(VerifyComplete, ThePublishersZoneDecidesNotTheVerifiers)
{
    Workspace w;
    w.Source("a.txt", "build", 1462356001);
    {
        const test::ScopedTimeZone summer("XST-1XDT,0/0,J365/25");  // summer time all year
        FERROWIND_REQUIRE_ZONE(summer, "XST-1XDT,0/0,J365/25");
        ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
    }
    const test::ScopedTimeZone other("<-05>5");
    FERROWIND_REQUIRE_ZONE(other, "<-05>5");
    EXPECT_TRUE(VerifyPublishingDirectory(w.tool + "/product", {.complete = true}).Ok());
}

// An earlier package whose data is damaged where its records are not: the delta's package packs
// that file from its source, is whole, and the run succeeds with a warning naming both.
TEST(PublishPackage, DamagedEarlierPackageIsNotCopiedFrom)
{
    PackageWorkspace w;
    ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
    std::string package = ReadFile(PackageIn(w));
    const auto at = package.find("data.bin") + 8 + 17 + 100;  // inside data.bin's deflated data
    for (std::size_t i = 0; i < 20; ++i)
        package[at + i] = static_cast<char>(package[at + i] ^ 0xA5);
    WriteFile(PackageIn(w), package);

    const CReleaseManifest released = LoadAppXml(w.tool + "/product/app.xml");
    w.Source("app.exe", "the program, mended", 1462356200);
    const auto delta = Publish(WithVersion(w.Inputs(), "2.0.8"), released);
    ASSERT_TRUE(delta.Succeeded()) << SummaryText(delta);
    EXPECT_EQ(delta.strPackage, PackageIn(w, "2.0.8"));
    EXPECT_EQ(delta.packageCounts.nFromArchives, 1u);
    EXPECT_EQ(delta.packageCounts.nFromEarlierPackage, 1u);  // bundle.zip
    EXPECT_EQ(delta.packageCounts.nFromSources, 1u);         // data.bin
    ASSERT_EQ(delta.warnings.size(), 1u);
    EXPECT_EQ(delta.warnings[0].kind, WarningKind::EarlierPackageDamaged);
    EXPECT_EQ(delta.warnings[0].names, (std::vector<std::string>{PackageIn(w), "data.bin"}));
    EXPECT_EQ(WarningText(delta.warnings[0]),
              "the earlier full package \"" + PackageIn(w) + "\" holds damaged data for \"data.bin\": packed from the "
              "source files instead");
    EXPECT_EQ(Lines(VerifyFullPackage(PackageIn(w, "2.0.8"))), std::vector<std::string>{});
}
