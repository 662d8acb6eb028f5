// A fresh tool directory holds no test, product or zip folder: a publish whose fields still
// name them makes them, and a refused publish takes them away again.

#include "cli_texts.h"
#include "default_folders.h"
#include "publish_fixture.h"

namespace {

using namespace publish_fixture;

TEST(DefaultFolders, OnlyTheToolDirectorysOwnFoldersThatAreMissing)
{
    TempDir tmp;
    const std::string tool = tmp / "tool";
    const std::string sep(1, platform::kPathSeparator);
    MakeDirectories(tool + sep + "product");
    WriteFile(tool + sep + "zip", "a file the user keeps");
    MakeDirectories(tmp / "elsewhere");
    struct Case {
        const char* what;
        std::string toolDir;
        std::vector<std::string> fields;
        std::vector<std::string> missing;
    };
    const Case cases[] = {
        {"defaults", tool, {tool + sep + "test", tool + sep + "product", tool + sep + "zip"}, {tool + sep + "test"}},
        {"typed by the user", tool, {tmp / "elsewhere" + sep + "test", tool + sep + "other"}, {}},
        {"field emptied", tool, {""}, {}},
        {"tool directory missing", tmp / "gone", {tmp / "gone" + sep + "test"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MissingDefaultFolders(c.toolDir, c.fields), c.missing) << c.what;
}

TEST(DefaultFolders, MadeForAPublishAndTakenAwayWhenItIsRefused)
{
    Workspace w;
    platform::ClearTree(w.tool + "/test", true);
    platform::ClearTree(w.tool + "/product", true);
    w.Source("a.exe", "a");
    PublishInputs inputs = w.Inputs();
    // The fields as a front end fills them in: the tool directory, the system's separator, the name.
    inputs.strTestDir = w.tool + platform::kPathSeparator + "test";
    inputs.strProductDir = w.tool + platform::kPathSeparator + "product";
    const std::vector<std::string> folders = MissingDefaultFolders(inputs.strToolDir, {inputs.strTestDir, inputs.strProductDir});
    ASSERT_EQ(folders.size(), 2u);

    std::vector<std::string> made;
    PublishInputs refused = inputs;
    refused.fields.strMinVer = "1\x01";  // a field app.xml cannot carry
    auto report = PublishMakingFolders(folders, [&] { return Publish(refused, w.previous); }, made);
    EXPECT_FALSE(report.refusals.empty());
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(Names(w.tool), (std::vector<std::string>{"app.xml", "source"}));

    report = PublishMakingFolders(folders, [&] { return Publish(inputs, w.previous); }, made);
    EXPECT_TRUE(report.Succeeded()) << SummaryText(report);
    EXPECT_EQ(made, folders);
    EXPECT_EQ(Names(w.tool + "/product"), (std::vector<std::string>{"a.zip", "app.xml"}));
}

}  // namespace
