/*
 * Drives Promote through a failure, a retry and a first promotion, after Publish has filled the
 * product folder it takes the new app.xml from. The failure and the retry share one workspace, so
 * their order matters. Results are checked both in the returned value and on disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "promote.h"
#include "publish_fixture.h"

namespace {

using namespace publish_fixture;

// What must never happen: the tool directory left without a whole app.xml.
TEST(Promote, AReplacementThatFailsLeavesTheOldManifest)
{
    Workspace w;
    w.Source("a.exe", "program");
    ASSERT_TRUE(Publish(w.Inputs(), w.previous).Succeeded());
    MakeDirectories(w.tool + "/app.xml.previous");  // the old manifest cannot be kept there

    const PromoteResult failed = Promote(w.tool, w.tool + "/product");
    EXPECT_EQ(failed.outcome, PromoteOutcome::Failed);
    ASSERT_TRUE(failed.failure);
    const std::string why = PromoteFailureText(*failed.failure);
    EXPECT_NE(why.find("app.xml.previous"), std::string::npos) << why;
    EXPECT_EQ(ReadFile(w.tool + "/app.xml"), "<Tidewater/>");
    // The whole listing is compared, so a temporary file left by the failed attempt would show up
    // here.
    EXPECT_EQ(Names(w.tool),
              (std::vector<std::string>{"app.xml", "app.xml.previous", "ferrowind.lock", "product", "source", "test"}));

    // Once the obstacle is gone the same call succeeds without publishing again.
    ferrowind::platform::ClearTree(w.tool + "/app.xml.previous", true);
    const PromoteResult promoted = Promote(w.tool, w.tool + "/product");
    EXPECT_EQ(promoted.outcome, PromoteOutcome::Promoted);
    EXPECT_EQ(ReadFile(w.tool + "/app.xml"), ReadFile(w.tool + "/product/app.xml"));
    EXPECT_EQ(ReadFile(promoted.strKept), "<Tidewater/>");

    // Without a previous app.xml there is nothing to keep.
    Workspace first;
    first.Source("a.exe", "program");
    ASSERT_TRUE(Publish(first.Inputs(), first.previous).Succeeded());
    // The workspace starts with an app.xml, which must go before Promote runs for this to be a
    // first promotion.
    ferrowind::platform::RemoveFile(first.tool + "/app.xml");
    const PromoteResult fresh = Promote(first.tool, first.tool + "/product");
    EXPECT_EQ(fresh.outcome, PromoteOutcome::Promoted);
    EXPECT_TRUE(fresh.strKept.empty());
    EXPECT_EQ(Names(first.tool), (std::vector<std::string>{"app.xml", "ferrowind.lock", "product", "source", "test"}));
}

}  // namespace
