/*
 * Checks the conversion between seconds since 1970 and date text in both directions. TimeString
 * adds an offset, either the zone's current one or one passed in, and accepts results from year
 * 100 to year 9999. ParseTimeString applies no zone, so it gives back the instant plus whatever
 * offset was used in writing. Tests that depend on the zone take its name as a parameter and set
 * TZ through ScopedTimeZone before they convert anything; the others pass offsets or parse text.
 */
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "file_inventory.h"
#include "sys.h"
#include "time_zone.h"

namespace ferrowind {
namespace {

using test::ScopedTimeZone;

constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinSeconds = std::numeric_limits<std::int64_t>::min();
// UTC instants computed independently (Python's calendar.timegm).
constexpr std::int64_t k20160804_090503 = 1470301503;
// First second that can be written; one second less already gives kInvalidDateTime.
constexpr std::int64_t k0100_01_01 = -59011459200;
constexpr std::int64_t k9999_12_31_235959 = 253402300799;
constexpr std::int64_t kEightHours = 8 * 3600;

// Each zone's cases run in a test started in that zone.
class TimeStringInZone : public testing::TestWithParam<const char*> {};

// The year range applies to the shifted time, not to the UTC instant. The last second of 9999 in
// Shanghai is therefore eight hours before the UTC limit, and the first second of year 100 is
// invalid in YST+5, where it falls in year 99.
TEST_P(TimeStringInZone, ShiftsByTheZonesOffsetAndChecksTheYearRange) {
    ScopedTimeZone zone(GetParam());
    FERROWIND_REQUIRE_ZONE(zone, GetParam());
    struct Case {
        const char* zone;
        std::int64_t utc;
        const char* expected;
    };
    // POSIX zone strings count hours west of Greenwich, so "XST-3" is three hours ahead of UTC
    // (09:05:03 reads 12:05:03) and "YST+5" is five hours behind (04:05:03).
    const Case cases[] = {
        {"UTC", 0, "1970-01-01 00:00:00"},
        {"UTC", -1, "1969-12-31 23:59:59"},
        {"UTC", 951782400, "2000-02-29 00:00:00"},
        {"UTC", k20160804_090503, "2016-08-04 09:05:03"},
        {"Asia/Shanghai", k20160804_090503, "2016-08-04 17:05:03"},
        {"Asia/Shanghai", 1470268799, "2016-08-04 07:59:59"},
        {"XST-3", k20160804_090503, "2016-08-04 12:05:03"},
        {"YST+5", k20160804_090503, "2016-08-04 04:05:03"},
        {"YST+5", 1483228800, "2016-12-31 19:00:00"},
        {"UTC", k0100_01_01, "0100-01-01 00:00:00"},
        {"UTC", k0100_01_01 - 1, kInvalidDateTime},
        {"UTC", k9999_12_31_235959, "9999-12-31 23:59:59"},
        {"UTC", k9999_12_31_235959 + 1, kInvalidDateTime},
        {"Asia/Shanghai", k9999_12_31_235959 - kEightHours, "9999-12-31 23:59:59"},
        {"Asia/Shanghai", k9999_12_31_235959 - kEightHours + 1, kInvalidDateTime},
        {"Asia/Shanghai", k0100_01_01 - kEightHours, "0100-01-01 00:00:00"},
        {"YST+5", k0100_01_01, kInvalidDateTime},
        {"XST-3", kMaxSeconds, kInvalidDateTime},
        {"YST+5", kMinSeconds, kInvalidDateTime},
    };
    // Counting the rows keeps a zone without any matching row from passing unnoticed.
    int ran = 0;
    for (const Case& c : cases) {
        if (std::strcmp(c.zone, GetParam()) != 0) continue;
        EXPECT_EQ(TimeString(c.utc), c.expected) << c.zone << " " << c.utc;
        ++ran;
    }
    EXPECT_GT(ran, 0);
}

// These strings must match the zone column of the table exactly, since rows are picked with
// strcmp.
INSTANTIATE_TEST_SUITE_P(InZone, TimeStringInZone, testing::Values("UTC", "Asia/Shanghai", "XST-3", "YST+5"),
                         test::ZoneLabel);

// The offset is an argument here, so TZ plays no part. In the last four rows the sum does not fit
// in 64 bits, and signed overflow is undefined, so the expected result is kInvalidDateTime and not
// a wrapped date.
TEST(TimeStringTest, GivenOffsetAppliesToEveryDateWithoutOverflow) {
    struct Case {
        std::int64_t utc;
        std::int64_t offset;
        const char* expected;
    };
    const Case cases[] = {
        // 2016-01-15 12:00 UTC is 13:00 winter time in Berlin; with summer's offset it reads 14:00.
        {1452859200, 7200, "2016-01-15 14:00:00"},
        {1452859200, 3600, "2016-01-15 13:00:00"},
        {kMaxSeconds, kMaxSeconds, kInvalidDateTime},
        {kMinSeconds, kMinSeconds, kInvalidDateTime},
        {kMaxSeconds, 1, kInvalidDateTime},
        {kMinSeconds, -1, kInvalidDateTime},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeString(c.utc, c.offset), c.expected) << c.utc << " " << c.offset;
}

class SummerTimeZone : public testing::TestWithParam<const char*> {};

// The offset in force today is used for any date. Run in summer, with 7200, 12:00 UTC in January
// reads 14:00; run in winter, with 3600, 12:00 UTC in July reads 13:00.
TEST_P(SummerTimeZone, DaylightSavingInForceNowShiftsWinterAndSummerAlike) {
    ScopedTimeZone zone(GetParam());
    FERROWIND_REQUIRE_ZONE(zone, GetParam());
    const auto offset = UtcOffsetNow();
    // Either Berlin offset is accepted, as the test does not know the season. An empty optional
    // equals neither, so this also guards the dereference below.
    ASSERT_TRUE(offset == 3600 || offset == 7200) << offset.value_or(-1);
    EXPECT_EQ(platform::UtcOffsetNow(), offset);
    for (const std::int64_t utc : {1452859200, 1468584000}) {  // mid-January, mid-July 2016
        // Shifting first and then formatting with gmtime gives the expected text without the C
        // library's own summer time rules for that date.
        const std::time_t shifted = static_cast<std::time_t>(utc + *offset);
        char expected[32];
        ASSERT_GT(std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", std::gmtime(&shifted)), 0u);
        EXPECT_EQ(TimeString(utc), expected) << utc;
    }
}

INSTANTIATE_TEST_SUITE_P(InZone, SummerTimeZone, testing::Values("Europe/Berlin"), test::ZoneLabel);

TEST(ParseTimeStringTest, AcceptsTheWrittenFormAndAFewShorterOnes) {
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    // Missing parts count as zero: without seconds the value is 3 lower, and a date alone means
    // midnight, 32703 seconds before 09:05:03. Month, day and hour may have one digit.
    const Case cases[] = {
        {"2016-08-04 09:05:03", k20160804_090503},
        {"2016/08/04 09:05:03", k20160804_090503},
        {"2016-8-4 9:05:03", k20160804_090503},
        {"  2016-08-04 09:05:03  ", k20160804_090503},
        {"2016-08-04  09:05:03", k20160804_090503},
        {"2016-08-04 09:05", k20160804_090503 - 3},
        {"2016-08-04", k20160804_090503 - (9 * 3600 + 5 * 60 + 3)},
        {"2016-08-04 ", k20160804_090503 - (9 * 3600 + 5 * 60 + 3)},
        {"2000-02-29 00:00:00", 951782400},
        {"2016-02-29 23:59:59", 1456790399},
        {"1969-12-31 23:59:59", -1},
        {"0100-01-01 00:00:00", k0100_01_01},
        {"9999-12-31 23:59:59", k9999_12_31_235959},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseTimeString(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseTimeStringTest, RejectsEverythingElse) {
    // 1900 is no leap year, being divisible by 100 but not by 400. Minutes and seconds need two
    // digits, an hour cannot stand alone, and both date separators must be the same. Leading
    // spaces are accepted elsewhere, but a tab is not.
    const char* const cases[] = {
        "",
        "   ",
        "Invalid DateTime",
        "2016-13-01 00:00:00",
        "2016-00-10 00:00:00",
        "2016-01-00 00:00:00",
        "2016-01-32 00:00:00",
        "2016-04-31 00:00:00",
        "2016-02-30 00:00:00",
        "2015-02-29 00:00:00",
        "1900-02-29 00:00:00",
        "2016-01-01 24:00:00",
        "2016-01-01 10:60:00",
        "2016-01-01 10:00:60",
        "0099-12-31 23:59:59",
        "99-12-31 23:59:59",
        "10000-01-01 00:00:00",
        "2016-01/01 00:00:00",
        "2016-01-01T10:00:00",
        "2016-01-01 10",
        "2016-01-01 10:0:00",
        "2016-01-01 10:00:0",
        "2016-01-01 10:00:00.5",
        "2016-01-01 10:00:00 PM",
        "2016-01-01 100:00:00",
        "2016-001-01",
        "+2016-01-01",
        "2016-01-01x",
        "Aug 4 2016 09:05:03",
        "\t2016-01-01 10:00:00",
    };
    for (const char* text : cases)
        EXPECT_EQ(ParseTimeString(text), std::nullopt) << '"' << text << '"';
}

TEST(ParseTimeStringTest, ValuesCompareAsPointsInTime) {
    struct Case {
        const char* earlier;
        const char* later;
        std::int64_t seconds;
    };
    // Each gap is an exact number of seconds, so month ends, leap days and year ends must all be
    // counted: 10:00 to 09:00 on the next day is 23 hours.
    const Case cases[] = {
        {"2016-05-04 10:00:00", "2016-05-04 10:00:01", 1},
        {"2016-05-04 09:59:59", "2016-05-04 10:00:00", 1},
        {"2016-05-04 23:59:59", "2016-05-05 00:00:00", 1},
        {"2016-04-30 23:59:59", "2016-05-01 00:00:00", 1},
        {"2016-02-28 23:59:59", "2016-02-29 00:00:00", 1},
        {"2015-02-28 23:59:59", "2015-03-01 00:00:00", 1},
        {"2016-12-31 23:59:59", "2017-01-01 00:00:00", 1},
        {"2016-05-04 10:00:00", "2016-05-04 10:00:00", 0},
        {"2016-12-31 10:00:00", "2017-01-01 09:00:00", 23 * 3600},
        {"2016-05-04", "2016-05-04 00:00:01", 1},
    };
    for (const Case& c : cases) {
        const auto earlier = ParseTimeString(c.earlier);
        const auto later = ParseTimeString(c.later);
        // Both optionals must hold a value before they are dereferenced in the subtraction.
        ASSERT_TRUE(earlier && later) << c.earlier << " / " << c.later;
        EXPECT_EQ(*later - *earlier, c.seconds) << c.earlier << " / " << c.later;
    }
}

TEST(ParseTimeStringTest, ReadsBackWhatTimeStringWrites) {
    // The outer instants stay a day inside the limits, because the offsets, at most 8:45 hours,
    // would otherwise push some of them out of the writable years.
    for (const std::int64_t utc : {k0100_01_01 + 86400, std::int64_t{-1}, std::int64_t{0},
                                   k20160804_090503, k9999_12_31_235959 - 86400})
        for (const std::int64_t offset : {0, 3600, -5 * 3600, 8 * 3600 + 45 * 60})
            EXPECT_EQ(ParseTimeString(TimeString(utc, offset)), utc + offset) << utc << " " << offset;
}

}  // namespace
}  // namespace ferrowind
