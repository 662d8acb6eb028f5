#include "data_size.h"

#include <iterator>

namespace ferrowind {

DataSize InBinaryUnits(std::uint64_t bytes)
{
    if (bytes < 1024)
        return {bytes, 0, nullptr};
    // Integers only: the decimal point must not follow the process's locale.
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    std::size_t unit = 0;
    std::uint64_t size = 1024;
    while (unit + 1 < std::size(kUnits) && bytes / size >= 1024) {
        size *= 1024;
        ++unit;
    }
    std::uint64_t whole = bytes / size;
    auto tenths = static_cast<unsigned>(((bytes % size) * 10 + size / 2) / size);  // size is at most 2^60: no overflow
    if (tenths == 10) {
        ++whole;
        tenths = 0;
    }
    if (whole == 1024 && unit + 1 < std::size(kUnits)) {  // rounded up into the next unit
        whole = 1;
        ++unit;
    }
    return {whole, tenths, kUnits[unit]};
}

}  // namespace ferrowind
