// The exclusion file's reader on arbitrary bytes: every pattern is well-formed UTF-8 and a
// whole trimmed line; a file with a bad line gives no pattern; text that is UTF-8 gives the same
// patterns with a UTF-8 mark and as marked UTF-16 of either order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "exclude_patterns.h"

namespace ferrowind::fuzz {
namespace {

// The code points of well-formed UTF-8.
char32_t Decode(std::string_view text, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (length == 1) return byte(0);
    char32_t c = byte(0) & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) c = c << 6 | (byte(i) & 0x3F);
    return c;
}

// Well-formed UTF-8 as UTF-16 with a byte-order mark.
std::string AsMarkedUtf16(std::string_view utf8, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const auto unit = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    while (!utf8.empty()) {
        const std::size_t length = Utf8Length(utf8);
        const char32_t c = Decode(utf8, length);
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
        utf8.remove_prefix(length);
    }
    return out;
}

// The line of the first byte that starts no well-formed character, or of the first U+0000;
// 0 when there is none.
std::size_t BadLine(std::string_view text) {
    std::size_t line = 1;
    while (!text.empty()) {
        const std::size_t length = Utf8Length(text);
        if (length == 0 || text[0] == '\0') return line;
        line += text[0] == '\n' ? 1 : 0;
        text.remove_prefix(length);
    }
    return 0;
}

void CheckPatterns(const PatternList& list, std::string_view bytes) {
    if (list.nBadLine != 0) {
        FUZZ_CHECK(list.patterns.empty());
        FUZZ_CHECK(list.nBadLine <= bytes.size() + 1);
        return;
    }
    for (const std::string& pattern : list.patterns) {
        FUZZ_CHECK(IsValidUtf8(pattern));
        FUZZ_CHECK(!pattern.empty() && pattern.front() != '#');
        FUZZ_CHECK(pattern.find('\n') == std::string::npos && pattern.find('\0') == std::string::npos);
        for (const char edge : {pattern.front(), pattern.back()}) FUZZ_CHECK(edge != ' ' && edge != '\t');
    }
}

}  // namespace
}  // namespace ferrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ferrowind;
    using namespace ferrowind::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const PatternList list = ParsePatterns(bytes);
    CheckPatterns(list, bytes);

    // Unmarked text: UTF-8 without U+0000 is read, anything else is refused by its first bad line.
    const bool marked = bytes.substr(0, 3) == "\xEF\xBB\xBF" || bytes.substr(0, 2) == "\xFF\xFE" ||
                        bytes.substr(0, 2) == "\xFE\xFF";
    if (marked) return 0;
    FUZZ_CHECK(list.nBadLine == BadLine(bytes));
    if (list.nBadLine != 0) return 0;
    for (const std::string& same : {"\xEF\xBB\xBF" + std::string(bytes), AsMarkedUtf16(bytes, false),
                                    AsMarkedUtf16(bytes, true)}) {
        const PatternList other = ParsePatterns(same);
        FUZZ_CHECK(other.nBadLine == 0 && other.patterns == list.patterns);
    }
    return 0;
}
