#pragma once

// The times an entry records: the DOS date and time of its headers and the Unix times of
// its extended timestamp field.

#include <cstdint>

namespace ferrowind::zip {

// `t` moved by `offset` seconds, kept well inside the calendar arithmetic.
std::int64_t Shift(std::int64_t t, std::int64_t offset);

// A shifted time as DOS time and date; out of the DOS range, the nearest one it holds.
void DosTimeDate(std::int64_t shifted, std::uint16_t& time, std::uint16_t& date);

// The shifted time read back as standard time of the offset in force now, never the
// zone's historical one for that date: without summer time, the file's UTC time.
std::uint32_t UnixTime(std::int64_t shifted, std::int64_t standardOffset);

}  // namespace ferrowind::zip
