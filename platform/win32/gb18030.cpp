/*
 * Converts between UTF-16 and GB18030, taking two-byte forms from the system's code page 936 and
 * computing the four-byte forms beyond the BMP by arithmetic. Both directions make one pass over
 * the input, share no state and report no failure: what cannot be converted leaves a substitute in
 * the output. The order of the tests in each loop matters, since the later branches rely on what
 * the earlier ones have taken out.
 */
#include "gb18030.h"

#include <algorithm>
#include <array>

#include "win32.h"

namespace ferrowind::platform::win32 {
namespace {

constexpr UINT kGbk = 936;
constexpr char32_t kReplacement = 0xFFFD;

bool PrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// Characters beyond the BMP that GB18030 gives two-byte forms, where code page 936 has
// private-use characters: their four-byte form would be another reading than iconv's.
constexpr std::array<char32_t, 6> kTwoByteSupplementary = {0x20087, 0x20089, 0x200CC, 0x215D7, 0x2298F, 0x241FE};

void Append(std::wstring& out, char32_t c)
{
    if (c < 0x10000) {
        out += static_cast<wchar_t>(c);
        return;
    }
    c -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (c >> 10));
    out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
}

// Takes a single UTF-16 unit, so the caller must have dealt with surrogates and everything beyond
// the BMP. Only a two-byte result counts; a one-byte result or a use of the default character
// gives "?".
std::string Gbk(char32_t c)
{
    const wchar_t unit = static_cast<wchar_t>(c);
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int n = ::WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, &unit, 1, bytes, sizeof bytes, "?", &usedDefault);
    return n == 2 && !usedDefault ? std::string(bytes, 2) : std::string("?");
}

}  // namespace

std::string WideToGb18030(std::wstring_view wide)
{
    std::string out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // Only a complete pair is joined; a lone surrogate keeps its value and ends as "?" below.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == 0x20AC) {
            out += "\xA2\xE3";  // a single 0x80 in code page 936, which GB18030 leaves undefined
        } else if (c >= 0x10000) {
            if (std::find(kTwoByteSupplementary.begin(), kTwoByteSupplementary.end(), c) != kTwoByteSupplementary.end()) {
                out += '?';
                continue;
            }
            // Beyond the BMP the four-byte forms count the code points in order.
            std::uint32_t index = c - 0x10000;
            // The digits are peeled off from the last byte, with radices 10, 126 and 10. U+1F600
            // has index 62976, which gives 94 39 FC 36.
            char form[4];
            form[3] = static_cast<char>(0x30 + index % 10);
            index /= 10;
            form[2] = static_cast<char>(0x81 + index % 126);
            index /= 126;
            form[1] = static_cast<char>(0x30 + index % 10);
            form[0] = static_cast<char>(0x90 + index / 10);
            out.append(form, 4);
        } else if (PrivateUse(c) || (c >= 0xD800 && c <= 0xDFFF)) {
            out += '?';
        } else {
            out += Gbk(c);
        }
    }
    return out;
}

std::wstring Gb18030ToWide(std::string_view bytes)
{
    // Past the end this gives 0, which is neither a trail byte nor a digit, so a truncated
    // sequence fails the tests below without reading outside the input.
    const auto at = [&bytes](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    const auto digit = [](unsigned b) { return b >= 0x30 && b <= 0x39; };
    std::wstring out;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned lead = at(i);
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        const unsigned second = at(i + 1);
        if (lead >= 0x81 && lead <= 0xFE && second >= 0x40 && second <= 0xFE && second != 0x7F) {
            char32_t c = kReplacement;
            if (lead == 0xA2 && second == 0xE3) {
                c = 0x20AC;
            } else {
                wchar_t unit = 0;
                if (::MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data() + i, 2, &unit, 1) == 1 &&
                    !PrivateUse(unit))
                    c = unit;
            }
            Append(out, c);
            i += 2;
            continue;
        }
        // Leads below 0x90 are consumed whole too, giving one U+FFFD instead of four separate
        // readings.
        if (lead >= 0x81 && lead <= 0xFE && digit(second) && at(i + 2) >= 0x81 && at(i + 2) <= 0xFE && digit(at(i + 3))) {
            char32_t c = kReplacement;
            if (lead >= 0x90) {
                const std::uint32_t index =
                    (((lead - 0x90) * 10 + (second - 0x30)) * 126 + (at(i + 2) - 0x81)) * 10 + (at(i + 3) - 0x30);
                // The last index allowed, 0xFFFFF, is E3 32 9A 35 and gives U+10FFFF.
                if (index <= 0x10FFFF - 0x10000)
                    c = 0x10000 + index;
            }
            Append(out, c);
            i += 4;
            continue;
        }
        // Only one byte is skipped, so 81 3C yields U+FFFD and then "<".
        Append(out, kReplacement);
        ++i;
    }
    return out;
}

}  // namespace ferrowind::platform::win32
