#include "file_inventory.h"

#include "sys.h"

#include <limits>
#include <string_view>

namespace ferrowind {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

// Proleptic Gregorian days since 1970-01-01 (H. Hinnant's algorithm): plain integer
// arithmetic, so neither the C library's time_t range nor its time zone is involved.
constexpr std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

constexpr CivilDate CivilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

constexpr std::int64_t kFirstValidSecond = DaysFromCivil(kMinYear, 1, 1) * kSecondsPerDay;
constexpr std::int64_t kEndOfValidSeconds = DaysFromCivil(kMaxYear + 1, 1, 1) * kSecondsPerDay;

static_assert(DaysFromCivil(1970, 1, 1) == 0);
static_assert(CivilFromDays(-1).year == 1969 && CivilFromDays(-1).day == 31);

constexpr bool IsLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr unsigned DaysInMonth(std::int64_t year, unsigned month) {
    constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

void PutDigits(char* out, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// A forward-only reader over the text; every accessor leaves the position unchanged on failure.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool AtEnd() const { return m_pos == m_text.size(); }

    bool Peek(char c) const { return m_pos < m_text.size() && m_text[m_pos] == c; }

    bool Take(char c) {
        if (!Peek(c))
            return false;
        ++m_pos;
        return true;
    }

    std::size_t SkipSpaces() {
        const std::size_t start = m_pos;
        while (Peek(' '))
            ++m_pos;
        return m_pos - start;
    }

    // Between minCount and maxCount ASCII digits (as many as there are, up to maxCount).
    bool Number(std::size_t minCount, std::size_t maxCount, int& value) {
        std::size_t count = 0;
        int result = 0;
        while (count < maxCount && m_pos + count < m_text.size() && m_text[m_pos + count] >= '0' &&
               m_text[m_pos + count] <= '9') {
            result = result * 10 + (m_text[m_pos + count] - '0');
            ++count;
        }
        if (count < minCount)
            return false;
        m_pos += count;
        value = result;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

std::optional<std::int64_t> UtcOffsetNow() { return platform::UtcOffsetNow(); }

std::string TimeString(std::int64_t utcSeconds) {
    const std::optional<std::int64_t> offset = UtcOffsetNow();
    return offset ? TimeString(utcSeconds, *offset) : std::string(kInvalidDateTime);
}

std::string TimeString(std::int64_t utcSeconds, std::int64_t offsetSeconds) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (offsetSeconds > 0 ? utcSeconds > kMax - offsetSeconds : utcSeconds < kMin - offsetSeconds)
        return kInvalidDateTime;
    const std::int64_t local = utcSeconds + offsetSeconds;
    if (local < kFirstValidSecond || local >= kEndOfValidSeconds)
        return kInvalidDateTime;

    // Floor division: times before 1970 belong to the day that starts before them.
    std::int64_t days = local / kSecondsPerDay;
    std::int64_t secondOfDay = local % kSecondsPerDay;
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    const CivilDate date = CivilFromDays(days);

    std::string text(19, ' ');
    PutDigits(&text[0], date.year, 4);
    text[4] = '-';
    PutDigits(&text[5], date.month, 2);
    text[7] = '-';
    PutDigits(&text[8], date.day, 2);
    PutDigits(&text[11], secondOfDay / 3600, 2);
    text[13] = ':';
    PutDigits(&text[14], secondOfDay / 60 % 60, 2);
    text[16] = ':';
    PutDigits(&text[17], secondOfDay % 60, 2);
    return text;
}

std::optional<std::int64_t> ParseTimeString(const std::string& text) {
    Reader reader(text);
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    reader.SkipSpaces();
    if (!reader.Number(4, 4, year))
        return std::nullopt;
    const char separator = reader.Peek('/') ? '/' : '-';
    if (!reader.Take(separator) || !reader.Number(1, 2, month) || !reader.Take(separator) ||
        !reader.Number(1, 2, day))
        return std::nullopt;
    if (reader.SkipSpaces() > 0 && !reader.AtEnd()) {
        if (!reader.Number(1, 2, hour) || !reader.Take(':') || !reader.Number(2, 2, minute))
            return std::nullopt;
        if (reader.Take(':') && !reader.Number(2, 2, second))
            return std::nullopt;
        reader.SkipSpaces();
    }
    if (!reader.AtEnd())
        return std::nullopt;

    if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 ||
        static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month)) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
               kSecondsPerDay +
           hour * 3600 + minute * 60 + second;
}

}  // namespace ferrowind
