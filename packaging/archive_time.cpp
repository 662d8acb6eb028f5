// Archive times: a file's times as DOS date and time and as extended timestamps, on one
// proleptic Gregorian calendar whatever the system's C library supports.

#include "archive_time.h"

#include <algorithm>

namespace ferrowind::zip {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (month 1-12).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Seconds since 1970 broken down as UTC, on the proleptic Gregorian calendar; the same on
// every system, whatever its C library's range.
struct CivilTime {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1-12
    unsigned day = 1;    // 1-31
    unsigned hour = 0, minute = 0, second = 0;
};

CivilTime BreakDown(std::int64_t t) {
    std::int64_t days = t / 86400;
    std::int64_t rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The inverse of DaysFromCivil.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.day = doy - (153 * mp + 2) / 5 + 1;
    c.month = mp < 10 ? mp + 3 : mp - 9;
    c.year = static_cast<std::int64_t>(yoe) + era * 400 + (c.month <= 2);
    c.hour = static_cast<unsigned>(rest / 3600);
    c.minute = static_cast<unsigned>(rest / 60 % 60);
    c.second = static_cast<unsigned>(rest % 60);
    return c;
}

}  // namespace

std::int64_t Shift(std::int64_t t, std::int64_t offset) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 40;
    return std::clamp(t, -kLimit, kLimit) + offset;
}

void DosTimeDate(std::int64_t shifted, std::uint16_t& time, std::uint16_t& date) {
    const CivilTime c = BreakDown(shifted);
    // Out of the MS-DOS range, the nearest representable instant.
    if (c.year < 1980) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    if (c.year > 2107) {
        time = (23 << 11) | (59 << 5) | 29;
        date = (127 << 9) | (12 << 5) | 31;
        return;
    }
    time = static_cast<std::uint16_t>((c.hour << 11) | (c.minute << 5) | (c.second / 2));
    date = static_cast<std::uint16_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
}

std::uint32_t UnixTime(std::int64_t shifted, std::int64_t standardOffset) {
    CivilTime c = BreakDown(shifted);
    if (c.year < 1970) {
        c.year = 1970;
        c.month = 1;
        c.day = 1;
    } else if (c.year > 2037) {
        c.year = 2037;
        c.month = 12;
        c.day = 31;
    }
    const std::int64_t seconds = DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 +
                                 c.minute * 60 + c.second - standardOffset;
    return seconds < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(seconds);
}

}  // namespace ferrowind::zip
