// Entry names: UTF-8 checked, separators made slashes, converted to the entry code page.

#include "entry_name.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "causes.h"
#include "sys.h"
#include "zip_writer.h"

namespace ferrowind::zip {
namespace {


// Length of the well-formed UTF-8 sequence at `p`, or 0 (overlong forms, surrogates and
// values past U+10FFFF included).
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // The range the second byte must fall in; four lead bytes narrow it below, while third and
    // fourth bytes take the full 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so two-byte leads begin at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would spell U+0000 in three bytes; from A0 on the value is at least U+0800.
        // After ED, A0 would begin the surrogates at U+D800.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 starts at U+10000, the first value that needs four bytes, and F4 8F ends at
        // U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a sequence cut off by the end of the name is refused before
    // its second byte is looked at.
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return length;
}

}  // namespace

// `out` is assigned only on success; each refusal leaves it as it was.
std::uint32_t ConvertName(const std::string& utf8, const std::string& codepage, std::string& out,
                          ZipCause& cause) {
    if (utf8.empty()) {
        cause = Cause(ZipCauseKind::EmptyName);
        return ZipWriter::kBadArgument;
    }
    // NUL is well-formed UTF-8, so the loop below would let it through.
    if (utf8.find('\0') != std::string::npos) {
        cause = Cause(ZipCauseKind::NameHasNul);
        return ZipWriter::kBadArgument;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = Utf8SequenceLength(bytes + i, utf8.size() - i);
        if (length == 0) {
            cause = Cause(ZipCauseKind::NameNotUtf8);
            // The byte offset of the bad sequence, not a character count: "é" followed by 0xFF
            // gives 2.
            cause.number = static_cast<std::int64_t>(i);
            return ZipWriter::kBadArgument;
        }
        i += length;
    }

    // Slashes go in before the conversion: a double-byte code page may hold 0x5C as the
    // second byte of a character, and replacing that byte afterwards would break it.
    std::string input = utf8;
    // Multi-byte UTF-8 sequences hold no byte under 0x80, so this replaces only real backslashes.
    std::replace(input.begin(), input.end(), '\\', '/');

    platform::SysError error;
    const auto converted = platform::Utf8ToCodePage(input, codepage, &error);
    if (!converted) {
        cause = Cause(ZipCauseKind::UnknownCodePage);
        cause.name = codepage;
        cause.system = error.message;
        return ZipWriter::kBadArgument;
    }
    // The limit applies to the converted bytes, whose number can differ from the UTF-8 length.
    if (converted->size() > ZipWriter::kMaxNameBytes) {
        cause = Cause(ZipCauseKind::NameTooLong);
        cause.path = utf8;
        cause.name = codepage;
        cause.number = ZipWriter::kMaxNameBytes;
        return ZipWriter::kBadArgument;
    }
    if (converted->empty()) {
        cause = Cause(ZipCauseKind::NameConvertsToNothing);
        cause.name = codepage;
        return ZipWriter::kBadArgument;
    }
    out = *converted;
    return ZipWriter::kOk;
}

bool IsStoredName(const std::string& name) {
    static constexpr const char* kStoredSuffixes[] = {".Z",   ".zip", ".zoo", ".arc",
                                                      ".lzh", ".arj", ".gz",  ".tgz"};
    // Only the last dot counts: "a.tar.gz" is looked up as ".gz", and "a.zip.txt" is not stored.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view suffix(name.data() + dot, name.size() - dot);
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::any_of(std::begin(kStoredSuffixes), std::end(kStoredSuffixes),
                       [&](std::string_view candidate) {
                           // Sizes are compared first because std::equal takes no end for the
                           // candidate. Both sides are lowered, as the table itself holds ".Z".
                           return candidate.size() == suffix.size() &&
                                  std::equal(suffix.begin(), suffix.end(), candidate.begin(),
                                             [&](char a, char b) { return lower(a) == lower(b); });
                       });
}

}  // namespace ferrowind::zip
