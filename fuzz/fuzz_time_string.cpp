// Time strings: ParseTimeString on arbitrary text, TimeString on arbitrary and on nearly valid
// instants, each checked against the other.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "file_inventory.h"
#include "fuzz_support.h"

namespace ferrowind::fuzz {
namespace {

// 0100-01-01 00:00:00 and 10000-01-01 00:00:00 as seconds since 1970 (Python's calendar.timegm).
constexpr std::int64_t kFirstValid = -59011459200;
constexpr std::int64_t kEndOfValid = 253402300800;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "YYYY-MM-DD HH:MM:SS" with digits where the pattern has them.
bool HasPattern(const std::string& text) {
    constexpr std::string_view kPattern = "0000-00-00 00:00:00";
    if (text.size() != kPattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (kPattern[i] == '0' ? !IsDigit(text[i]) : text[i] != kPattern[i]) return false;
    }
    return true;
}

void CheckInstant(std::int64_t utc, std::int64_t offset) {
    const std::string text = TimeString(utc, offset);
    std::int64_t local = 0;
    const bool representable = !__builtin_add_overflow(utc, offset, &local) &&
                               local >= kFirstValid && local < kEndOfValid;
    if (!representable) {
        FUZZ_CHECK(text == kInvalidDateTime);
        return;
    }
    FUZZ_CHECK(HasPattern(text));
    FUZZ_CHECK(ParseTimeString(text) == local);
}

void CheckText(const std::string& text) {
    const std::optional<std::int64_t> parsed = ParseTimeString(text);
    if (!parsed) return;
    // Anything accepted is a representable local time that the written form gives back.
    FUZZ_CHECK(*parsed >= kFirstValid && *parsed < kEndOfValid);
    const std::string written = TimeString(*parsed, 0);
    FUZZ_CHECK(HasPattern(written));
    FUZZ_CHECK(ParseTimeString(written) == parsed);
}

}  // namespace
}  // namespace ferrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ferrowind::fuzz;
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            CheckText(input.ConsumeRemainingBytesAsString());
            break;
        case 1: {
            const auto utc = input.ConsumeIntegral<std::int64_t>();
            CheckInstant(utc, input.ConsumeIntegral<std::int64_t>());
            break;
        }
        default: {
            // Around the representable years, where the calendar arithmetic matters.
            const auto utc = input.ConsumeIntegralInRange<std::int64_t>(kFirstValid - 200000,
                                                                        kEndOfValid + 200000);
            CheckInstant(utc, input.ConsumeIntegralInRange<std::int64_t>(-100000, 100000));
            break;
        }
    }
    return 0;
}
