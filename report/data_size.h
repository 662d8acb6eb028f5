#pragma once

#include <cstdint>

namespace ferrowind {

// A byte count as every front end shows it: below 1 KiB the count itself (no unit), else
// whole and tenths, rounded to nearest, of the largest binary unit that keeps whole below 1024.
struct DataSize {
    std::uint64_t nWhole = 0;
    unsigned nTenths = 0;
    const char* unit = nullptr;  // "KiB", "MiB", ... "EiB"; nullptr for plain bytes
};
DataSize InBinaryUnits(std::uint64_t bytes);

}  // namespace ferrowind
