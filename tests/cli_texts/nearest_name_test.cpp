// A mistyped command or option and the name it was meant to be.

#include <gtest/gtest.h>

#include "nearest_name.h"

namespace ferrowind {
namespace {

// Each row is checked in both argument orders. "pbulish" to "publish" costs 1, so swapping two
// neighbouring letters is one edit, not two. "ca" to "abc" costs 3, not the 2 of swapping to "ac"
// and then putting "b" between: letters that were swapped are not edited again.
TEST(EditDistance, EachEditCountsOne)
{
    const struct {
        const char* a;
        const char* b;
        std::size_t distance;
    } cases[] = {
        {"", "", 0},          {"publish", "publish", 0}, {"pubish", "publish", 1},  {"pbulish", "publish", 1},
        {"publsih", "publish", 1}, {"pblsh", "publish", 2}, {"", "abc", 3},       {"abc", "", 3},
        {"verify", "upload", 6}, {"ca", "abc", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(NearestName, OnlyANameNearEnoughIsSuggested)
{
    const std::vector<std::string> commands{"publish", "verify", "promote", "upload"};
    const std::vector<std::string> options{"--help", "--source", "--test", "--product", "--max-version",
                                           "--min-version", "--jobs", "-q", "--quiet"};
    // "--max-verison" is one swap from "--max-version" but three edits from "--min-version", so
    // the two look-alike options must still be told apart.
    const struct {
        const char* typed;
        // A reference, so the vectors above must be declared before the table and outlive it.
        const std::vector<std::string>& from;
        std::optional<std::string> expected;
    } cases[] = {
        {"pubish", commands, "publish"},
        {"veryfi", commands, "verify"},
        {"promte", commands, "promote"},
        {"uplod", commands, "upload"},
        {"build", commands, std::nullopt},
        {"x", commands, std::nullopt},
        {"--max-verison", options, "--max-version"},
        {"--min-verison", options, "--min-version"},
        {"--sorce", options, "--source"},
        {"--job", options, "--jobs"},
        {"--tset", options, "--test"},
        {"--bogus", options, std::nullopt},
        {"-x", options, std::nullopt},  // one letter from every other one: no guess
        {"--max-version-of-all", options, std::nullopt},
    };
    // Comparing optionals checks both that a name was suggested and which one; std::nullopt stands
    // for no suggestion.
    for (const auto& c : cases)
        EXPECT_EQ(NearestName(c.typed, c.from), c.expected) << c.typed;
}

}  // namespace
}  // namespace ferrowind
