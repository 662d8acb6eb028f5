/*
 * Turns UTC instants into fixed-width local time strings and reads such strings back into seconds.
 * Writing adds the offset first, checks the shifted value against the permitted years, and only
 * then splits it into date and clock parts. Reading moves once through the text with a
 * forward-only cursor, then checks the numbers as a calendar date and a clock time. Both
 * directions count local seconds from 1970-01-01 00:00:00, so they must keep the same limits and
 * the same calendar arithmetic.
 */
#include "file_inventory.h"

#include "sys.h"

#include <chrono>
#include <limits>
#include <string_view>

namespace ferrowind {
namespace {

constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

// Seconds since 1970 of midnight UTC on a proleptic Gregorian date: civil calendar
// arithmetic alone, so neither the C library's time_t range nor its time zone is involved.
constexpr std::int64_t SecondsAtMidnight(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    return std::chrono::seconds{date.time_since_epoch()}.count();
}

constexpr std::int64_t kFirstValidSecond = SecondsAtMidnight(kMinYear, 1, 1);
// Exclusive bound: midnight of 10000-01-01, so 9999-12-31 23:59:59 is the last second accepted.
constexpr std::int64_t kEndOfValidSeconds = SecondsAtMidnight(kMaxYear + 1, 1, 1);

// Fills from the right, so short values get leading zeros: 7 at width 2 gives "07". The value must
// not be negative and must fit the width, as higher digits are dropped.
void PutDigits(char* out, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// A forward-only reader over the text; every accessor leaves the position unchanged on failure.
class Reader {
public:
    // Holds a view, so the text must outlive the reader.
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
        // Digits are counted ahead of m_pos, which moves only once enough are found. A surplus
        // digit stays unread for the next step to refuse: "20245-01-01" yields 2024, then the
        // separator check meets "5".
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
    // The limits are moved by the offset instead of the sum being tested, because a signed
    // overflow in the addition would be undefined behaviour.
    if (offsetSeconds > 0 ? utcSeconds > kMax - offsetSeconds : utcSeconds < kMin - offsetSeconds)
        return kInvalidDateTime;
    const std::int64_t local = utcSeconds + offsetSeconds;
    if (local < kFirstValidSecond || local >= kEndOfValidSeconds)
        return kInvalidDateTime;

    // Floor division: times before 1970 belong to the day that starts before them.
    const std::chrono::sys_seconds time{std::chrono::seconds{local}};
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    // Lies in 0..86399 thanks to the floor: local -1 gives day -1 and second 86399, written as
    // 1969-12-31 23:59:59.
    const std::int64_t secondOfDay = (time - day).count();

    // Index 10 is never overwritten; its fill character is the space between date and time.
    std::string text(19, ' ');
    PutDigits(&text[0], static_cast<int>(date.year()), 4);
    text[4] = '-';
    PutDigits(&text[5], static_cast<unsigned>(date.month()), 2);
    text[7] = '-';
    PutDigits(&text[8], static_cast<unsigned>(date.day()), 2);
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
    // The character after the year fixes the separator for the whole date, so "2024/1-5" is
    // refused.
    const char separator = reader.Peek('/') ? '/' : '-';
    if (!reader.Take(separator) || !reader.Number(1, 2, month) || !reader.Take(separator) ||
        !reader.Number(1, 2, day))
        return std::nullopt;
    // Trailing spaces alone leave the time at midnight; text that follows the day without a space
    // fails the end check below.
    if (reader.SkipSpaces() > 0 && !reader.AtEnd()) {
        if (!reader.Number(1, 2, hour) || !reader.Take(':') || !reader.Number(2, 2, minute))
            return std::nullopt;
        // Seconds are optional, but a colon once taken demands them: "8:05:" is refused.
        if (reader.Take(':') && !reader.Number(2, 2, second))
            return std::nullopt;
        reader.SkipSpaces();
    }
    if (!reader.AtEnd())
        return std::nullopt;

    // Construction accepts impossible dates such as 2023-02-29; ok() must reject them before they
    // are converted to seconds.
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (year < kMinYear || year > kMaxYear || !date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return SecondsAtMidnight(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
           hour * 3600 + minute * 60 + second;
}

}  // namespace ferrowind
