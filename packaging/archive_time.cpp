// Archive times: a file's times as DOS date and time and as extended timestamps, on the
// proleptic Gregorian calendar whatever the system's C library supports.

#include "archive_time.h"

#include <algorithm>
#include <chrono>

namespace ferrowind::zip {
namespace {

using namespace std::chrono;

// A shifted time as a UTC date and a time of day.
struct CivilTime {
    year_month_day date;
    seconds timeOfDay;
};

CivilTime BreakDown(std::int64_t t) {
    const sys_seconds time{seconds{t}};
    const sys_days day = floor<days>(time);
    // Days past the years std::chrono::year holds lie outside every range kept below: they
    // are brought to its edge by whole days, the time of day kept.
    constexpr sys_days kFirst{year::min() / January / 1};
    constexpr sys_days kLast{year::max() / December / 31};
    return {year_month_day{std::clamp(day, kFirst, kLast)}, time - day};
}

}  // namespace

std::int64_t Shift(std::int64_t t, std::int64_t offset) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 40;
    return std::clamp(t, -kLimit, kLimit) + offset;
}

void DosTimeDate(std::int64_t shifted, std::uint16_t& time, std::uint16_t& date) {
    const CivilTime c = BreakDown(shifted);
    // Out of the MS-DOS range, the nearest representable instant.
    if (c.date.year() < year{1980}) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    if (c.date.year() > year{2107}) {
        time = (23 << 11) | (59 << 5) | 29;
        date = (127 << 9) | (12 << 5) | 31;
        return;
    }
    const hh_mm_ss hms{c.timeOfDay};
    time = static_cast<std::uint16_t>((hms.hours().count() << 11) | (hms.minutes().count() << 5) |
                                      (hms.seconds().count() / 2));
    date = static_cast<std::uint16_t>(((static_cast<int>(c.date.year()) - 1980) << 9) |
                                      (static_cast<unsigned>(c.date.month()) << 5) |
                                      static_cast<unsigned>(c.date.day()));
}

std::uint32_t UnixTime(std::int64_t shifted, std::int64_t standardOffset) {
    const CivilTime c = BreakDown(shifted);
    year_month_day date = c.date;
    if (date.year() < year{1970}) {
        date = year{1970} / January / 1;
    } else if (date.year() > year{2037}) {
        date = year{2037} / December / 31;
    }
    const std::int64_t utc =
        (seconds{sys_days{date}.time_since_epoch()} + c.timeOfDay).count() - standardOffset;
    return utc < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(utc);
}

}  // namespace ferrowind::zip
