// What a publish decides before it touches anything: contents against the previous release's
// full package, removed archives, the version, and a package of another release.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli_texts.h"
#include "file.h"
#include "file_inventory.h"
#include "publish_fixture.h"

using namespace ferrowind;
using namespace testing_folders;
using namespace publish_fixture;

namespace {

constexpr long long kReleased = 1462356000;

// A released first version: tool.exe, data.dat and keep.txt, its package in zip/, and the
// product folder's app.xml as the next release's previous one.
struct Released : Workspace {
    std::string zip = tool + "/zip";
    CReleaseManifest released;
    Released()
    {
        MakeDirectories(zip);
        Source("tool.exe", "the program");
        Source("data.dat", "the data, first");
        Source("keep.txt", "kept");
        const auto first = Publish(Inputs(), previous);
        EXPECT_TRUE(first.Succeeded()) << SummaryText(first);
        released = LoadAppXml(tool + "/product/app.xml");
    }
    PublishInputs Inputs(const std::string& version = "2.0") const
    {
        PublishInputs in = Workspace::Inputs();
        in.strFullPackageDir = zip;
        in.fields.strMaxVer = version;
        return in;
    }
    ReleasePlan Plan(const std::string& version = "2.1") const
    {
        return PlanRelease(Inputs(version), ListFiles(tool + "/source"), released);
    }
};

FileDecision DecisionOf(const ReleasePlan& plan, const std::string& name)
{
    for (const auto& file : plan.files) {
        if (file.file.m_strFileName == name)
            return file.decision;
    }
    ADD_FAILURE() << name << " not planned";
    return FileDecision::New;
}

}  // namespace

// Each way bytes change while the time rule sees nothing: packed for their content, with a
// warning that an updater comparing times may not fetch them.
TEST(ReleasePlan, ContentDifferingFromThePreviousPackageIsPacked)
{
    struct Case {
        const char* what;
        void (*change)(Released&);
        const char* file;  // the file packed for its content
        const char* before = nullptr;  // the name the package records for its archive, when another
    };
    const Case cases[] = {
        {"restored from an older backup",
         [](Released& w) { w.Source("data.dat", "the data, older", kReleased - 3600); }, "data.dat"},
        {"rebuilt within the same second",
         [](Released& w) { w.Source("data.dat", "the data, again", kReleased); }, "data.dat"},
        {"the same size, other bytes",
         [](Released& w) { w.Source("data.dat", "the data, FIRST", kReleased); }, "data.dat"},
        {"renamed to another extension",
         [](Released& w) {
             std::filesystem::rename(w.tool + "/source/tool.exe", w.tool + "/source/tool.bin");
         },
         "tool.bin", "tool.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Released w;
        c.change(w);
        const ReleasePlan plan = w.Plan();
        EXPECT_EQ(plan.contents.status, ContentsStatus::Checked);
        EXPECT_EQ(plan.contents.strPath, w.zip + platform::kPathSeparator + "Demo-2.0.zip");
        EXPECT_EQ(DecisionOf(plan, c.file), FileDecision::Content);
        EXPECT_EQ(DecisionOf(plan, "keep.txt"), FileDecision::Unchanged);
        ASSERT_EQ(plan.warnings.size(), c.before ? 2u : 1u);
        EXPECT_EQ(plan.warnings[0].kind, WarningKind::ContentNotNewer);
        EXPECT_EQ(plan.warnings[0].names.at(0), c.file);
        // The archive keeps its name, so clients are never told the old file left.
        if (c.before) {
            EXPECT_EQ(plan.warnings[1].kind, WarningKind::RenameKeepsOldFile);
            EXPECT_EQ(plan.warnings[1].names, (std::vector<std::string>{c.file, "tool.zip", c.before}));
        }
        EXPECT_TRUE(plan.refusals.empty());
        EXPECT_TRUE(plan.removed.empty());

        // The publish ships it, says so, and the package holds the new bytes.
        const auto report = Publish(w.Inputs("2.1"), w.released);
        ASSERT_TRUE(report.Succeeded()) << SummaryText(report);
        EXPECT_EQ(report.ContentCount(), 1u);
        EXPECT_NE(SummaryText(report).find(", 1 changed by content"), std::string::npos) << SummaryText(report);
        const std::string archive = w.tool + "/product/" + std::string(c.file).substr(0, 4) + ".zip";
        EXPECT_TRUE(std::filesystem::exists(archive)) << archive;
    }
}

// A file that changes between its listing and its check is packed, without the warning: nothing
// is known to differ, and packing it says what is wrong with it.
TEST(ReleasePlan, AFileChangingDuringTheCheckIsPackedUnwarned)
{
    Released w;
    const auto listed = ListFiles(w.tool + "/source");
    w.Source("data.dat", "the data, first, and growing", kReleased);
    const ReleasePlan plan = PlanRelease(w.Inputs("2.1"), listed, w.released);
    EXPECT_EQ(DecisionOf(plan, "data.dat"), FileDecision::Content);
    EXPECT_EQ(DecisionOf(plan, "keep.txt"), FileDecision::Unchanged);
    EXPECT_TRUE(plan.warnings.empty());
}

TEST(ReleasePlan, UnchangedReleaseReadsAsUnchangedAndRemovedArchivesAreListed)
{
    Released w;
    ReleasePlan plan = w.Plan();
    for (const auto& file : plan.files)
        EXPECT_EQ(file.decision, FileDecision::Unchanged) << file.file.m_strFileName;
    EXPECT_TRUE(plan.warnings.empty());
    EXPECT_TRUE(plan.removed.empty());

    std::filesystem::remove(w.tool + "/source/keep.txt");
    plan = w.Plan();
    EXPECT_EQ(plan.removed, std::vector<std::string>{"keep.zip"});
    const auto report = Publish(w.Inputs("2.1"), w.released);
    EXPECT_EQ(report.removed, std::vector<std::string>{"keep.zip"});
    EXPECT_EQ(SummaryText(report), "0 archives, 2 unchanged, 0 failed, 1 removed, full package " + w.zip +
                                       platform::kPathSeparator + "Demo-2.1.zip");
}

// Without a record of what clients hold, the time rule alone decides, and the plan says why.
TEST(ReleasePlan, ContentsNotCheckedWithoutARecord)
{
    struct Case {
        const char* what;
        void (*change)(Released&, PublishInputs&);
        ContentsStatus status;
        const char* clause;
    };
    const Case cases[] = {
        {"no full-package folder", [](Released&, PublishInputs& in) { in.strFullPackageDir.clear(); },
         ContentsStatus::NoPackageFolder, "contents not checked (no full-package folder)"},
        {"an empty folder",
         [](Released& w, PublishInputs&) { std::filesystem::remove(w.zip + "/Demo-2.0.zip"); },
         ContentsStatus::NoPackage, "holds no full package of the last release"},
        {"a package that is no archive", [](Released& w, PublishInputs&) { WriteFile(w.zip + "/Demo-2.0.zip", "junk"); },
         ContentsStatus::Unreadable, "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Released w;
        w.Source("data.dat", "the data, again", kReleased);
        PublishInputs in = w.Inputs("2.1");
        c.change(w, in);
        const ReleasePlan plan = PlanRelease(in, ListFiles(w.tool + "/source"), w.released);
        EXPECT_EQ(plan.contents.status, c.status);
        EXPECT_EQ(DecisionOf(plan, "data.dat"), FileDecision::Unchanged);
        EXPECT_NE(ContentsNotCheckedText(plan.contents).find(c.clause), std::string::npos)
            << ContentsNotCheckedText(plan.contents);
    }
    // Every file new: nothing to check, nothing said.
    Released w;
    const ReleasePlan plan = PlanRelease(w.Inputs("2.1"), ListFiles(w.tool + "/source"), CReleaseManifest{});
    EXPECT_EQ(plan.contents.status, ContentsStatus::NothingToCheck);
    EXPECT_EQ(ContentsNotCheckedText(plan.contents), "");
}

TEST(ReleasePlan, WarnsWhenTheMaximumVersionIsNotRaised)
{
    const struct {
        const char* later;
        const char* earlier;
        std::optional<bool> greater;
    } cases[] = {
        {"2.0.10", "2.0.9", true}, {"2.1", "2.0.9", true},   {"2.0", "2.0", false},      {"2.0", "2.0.0", false},
        {"1.9", "2.0", false},     {"2.0.1", "2.0", true},   {"02.0", "2.0", false},     {"2.0-beta", "2.0", std::nullopt},
        {"2.0b", "2.0b", false},   {"", "1.0", false},       {"3.0.x", "2.9.x", true},   {"99999999999999999999", "1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionIsGreater(c.later, c.earlier), c.greater) << c.later << " vs " << c.earlier;

    Released w;
    ReleasePlan plan = w.Plan("2.0");
    ASSERT_EQ(plan.warnings.size(), 1u);
    EXPECT_EQ(plan.warnings[0].kind, WarningKind::VersionNotRaised);
    EXPECT_EQ(plan.warnings[0].names, (std::vector<std::string>{"2.0", "2.0"}));
    EXPECT_EQ(WarningText(plan.warnings[0]),
              "the maximum version \"2.0\" is not greater than the previous release's \"2.0\": raise it, so that this "
              "release's full package does not take the previous one's name");
    // The same release under the same version may replace its own package.
    EXPECT_TRUE(plan.refusals.empty());
    EXPECT_TRUE(w.Plan("2.0.1").warnings.empty());
}

// A first app.xml written by hand names the version the first release starts at and no
// archive: no release went out under that version, so there is nothing to raise. One archive
// named makes it a release that went out, and the same version is warned about again.
TEST(ReleasePlan, WarnsOfTheVersionOnlyWhenThePreviousManifestNamesAnArchive)
{
    Workspace w;
    w.Source("tool.exe", "the program");
    CReleaseManifest firstAppXml;
    firstAppXml.m_strMaxVer = "1.0.0";
    CReleaseManifest released = firstAppXml;
    released.m_arrZipFile = {{"tool.zip", "2016-05-04 10:00:00", "2016-05-04 10:00:00", ""}};
    const struct {
        const CReleaseManifest* previous;
        const char* version;
        bool warned;
    } cases[] = {
        {&firstAppXml, "1.0.0", false}, {&firstAppXml, "0.9", false}, {&firstAppXml, "1.0.1", false},
        {&released, "1.0.0", true},     {&released, "0.9", true},     {&released, "1.0.1", false},
    };
    for (const auto& c : cases) {
        PublishInputs in = w.Inputs();
        in.fields.strMaxVer = c.version;
        const ReleasePlan plan = PlanRelease(in, ListFiles(w.tool + "/source"), *c.previous);
        const bool warned = std::any_of(plan.warnings.begin(), plan.warnings.end(),
                                        [](const Warning& x) { return x.kind == WarningKind::VersionNotRaised; });
        EXPECT_EQ(warned, c.warned) << c.version << (c.previous == &released ? " after a release" : " first");
    }
}

namespace {

long long WriteTimeOf(const std::string& path)
{
    return platform::Stat(path)->writeTime;
}

const CZipFileInfo* EntryOf(const CReleaseManifest& manifest, const std::string& archive)
{
    for (const auto& entry : manifest.m_arrZipFile) {
        if (entry.m_strName == archive)
            return &entry;
    }
    return nullptr;
}

}  // namespace

// Consent to new times, given up front, asked and granted, or asked and refused: only the
// files whose bytes differ while their times are not later are touched, and only with consent.
TEST(ReleasePlan, NewTimesOnConsentReachOnlyTheStaleFiles)
{
    struct Case {
        const char* what;
        bool upFront;
        std::optional<bool> answer;  // the question's answer; none: no question
        bool retimed;
    };
    const Case cases[] = {
        {"consent up front", true, std::nullopt, true},
        {"asked, yes", false, true, true},
        {"asked, no", false, false, false},
        {"neither", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Released w;
        w.Source("data.dat", "the data, older", kReleased - 3600);  // restored from a backup
        w.Source("keep.txt", "kept", kReleased - 7200);             // set back, the same bytes
        PublishInputs in = w.Inputs("2.1");
        in.retime = c.upFront;
        std::vector<std::vector<std::string>> asked;
        if (c.answer) {
            in.askRetime = [&](const std::vector<std::string>& files) {
                asked.push_back(files);
                return *c.answer;
            };
        }
        const long long toolTime = WriteTimeOf(w.tool + "/source/tool.exe");
        const auto report = Publish(in, w.released);
        ASSERT_TRUE(report.Succeeded()) << SummaryText(report);
        EXPECT_EQ(asked, c.answer ? std::vector<std::vector<std::string>>{{"data.dat"}}
                                  : std::vector<std::vector<std::string>>{});
        EXPECT_EQ(WriteTimeOf(w.tool + "/source/tool.exe"), toolTime);
        EXPECT_EQ(WriteTimeOf(w.tool + "/source/keep.txt"), kReleased - 7200);
        const bool warned = std::any_of(report.warnings.begin(), report.warnings.end(),
                                        [](const Warning& x) { return x.kind == WarningKind::ContentNotNewer; });
        const CReleaseManifest made = LoadAppXml(w.tool + "/product/app.xml");
        ASSERT_TRUE(EntryOf(made, "data.zip"));
        if (c.retimed) {
            EXPECT_EQ(report.retimed, std::vector<std::string>{"data.dat"});
            EXPECT_GT(WriteTimeOf(w.tool + "/source/data.dat"), kReleased);
            EXPECT_FALSE(warned);
            // Listed again: app.xml records the new time, later than the one clients have.
            EXPECT_EQ(EntryOf(made, "data.zip")->m_strCreateTime, report.strRetimedTo);
            EXPECT_EQ(report.ContentCount(), 0u);
        } else {
            EXPECT_TRUE(report.retimed.empty());
            EXPECT_EQ(WriteTimeOf(w.tool + "/source/data.dat"), kReleased - 3600);
            EXPECT_TRUE(warned);
        }
        // The set-back file keeps its bytes, and its archive carries the time app.xml records.
        EXPECT_TRUE(std::filesystem::exists(w.tool + "/product/keep.zip"));
    }
}

// Nothing to give a new time: no question is asked, nothing is touched.
TEST(ReleasePlan, NoQuestionWhenNoFileIsStale)
{
    Released w;
    PublishInputs in = w.Inputs("2.1");
    bool asked = false;
    in.askRetime = [&](const std::vector<std::string>&) { return asked = true; };
    const auto report = Publish(in, w.released);
    ASSERT_TRUE(report.Succeeded()) << SummaryText(report);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(report.retimed.empty());
}

// Renames clients cannot follow: a new extension keeps the archive and the old file stays on
// every client; a change of letter case only is two archives to the manifest, one to Windows.
TEST(ReleasePlan, RenamesClientsCannotFollowAreWarned)
{
    const struct {
        const char* what;
        const char* to;
        long long time;  // of the renamed file
        WarningKind kind;
        std::vector<std::string> names;
    } cases[] = {
        {"another extension, time kept", "tool.bin", kReleased, WarningKind::RenameKeepsOldFile,
         {"tool.bin", "tool.zip", "tool.exe"}},
        {"another extension, a new time", "tool.bin", kReleased + 60, WarningKind::RenameKeepsOldFile,
         {"tool.bin", "tool.zip", "tool.exe"}},
        {"letter case only", "Tool.exe", kReleased, WarningKind::CaseOnlyRename, {"Tool.exe", "Tool.zip", "tool.zip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Released w;
        // Through another name: wine takes a rename of letter case only for one to itself.
        std::filesystem::rename(w.tool + "/source/tool.exe", w.tool + "/source/renamed");
        std::filesystem::rename(w.tool + "/source/renamed", w.tool + "/source/" + c.to);
        platform::SetFileTimes(w.tool + "/source/" + c.to, c.time, c.time);
        const ReleasePlan plan = w.Plan();
        std::vector<Warning> found;
        std::copy_if(plan.warnings.begin(), plan.warnings.end(), std::back_inserter(found), [](const Warning& x) {
            return x.kind == WarningKind::RenameKeepsOldFile || x.kind == WarningKind::CaseOnlyRename;
        });
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, c.kind);
        EXPECT_EQ(found[0].names, c.names);
    }
    // The same name again, a new time: nothing to warn of.
    Released w;
    w.Source("tool.exe", "the program, rebuilt", kReleased + 60);
    for (const Warning& x : w.Plan().warnings)
        EXPECT_TRUE(x.kind != WarningKind::RenameKeepsOldFile && x.kind != WarningKind::CaseOnlyRename);
}

// A stop asked for while the question is open wins over the yes: the source stays as it was.
TEST(ReleasePlan, AStopDuringTheQuestionLeavesTheSourceAlone)
{
    Released w;
    w.Source("data.dat", "the data, older", kReleased - 3600);
    std::atomic<bool> stop = false;
    PublishInputs in = w.Inputs("2.1");
    in.stopRequest = &stop;
    in.askRetime = [&](const std::vector<std::string>&) {
        stop = true;
        return true;
    };
    const std::string before = ReadFile(w.tool + "/product/app.xml");
    const auto report = Publish(in, w.released);
    EXPECT_FALSE(report.Succeeded());
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].kind, FailureKind::StopRequestedUntouched);
    EXPECT_TRUE(report.retimed.empty());
    EXPECT_EQ(WriteTimeOf(w.tool + "/source/data.dat"), kReleased - 3600);
    EXPECT_EQ(ReadFile(w.tool + "/product/app.xml"), before) << "nothing cleared, nothing written";
}
