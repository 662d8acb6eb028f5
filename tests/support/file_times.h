#pragma once

#include <cstdint>
#include <string>

namespace ferrowind::test {

// Sets the last-write time of the file at `path` (a link followed) to `seconds` since 1970 UTC
// plus `nanoseconds` (0 to 999999999; Windows keeps 100 ns steps). False when it cannot.
bool SetExactWriteTime(const std::string& path, std::int64_t seconds, long nanoseconds);

}  // namespace ferrowind::test
