#include "file_name_rules.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "file.h"
#include "text_decoding.h"

namespace ferrowind {
namespace {

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    }
    return true;
}

// Windows opens the device instead of the file for a name whose part before its first "."
// is a device name once trailing spaces are dropped: "CON .zip" and "nul.tar.gz" too. COM0 and
// LPT0 are no devices: Windows creates "com0.c" as a file.
bool IsDeviceName(std::string_view stem)
{
    while (!stem.empty() && stem.back() == ' ')
        stem.remove_suffix(1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (EqualsIgnoringAsciiCase(stem, device))
            return true;
    }
    if (stem.size() < 4 || !(EqualsIgnoringAsciiCase(stem.substr(0, 3), "COM") ||
                             EqualsIgnoringAsciiCase(stem.substr(0, 3), "LPT")))
        return false;
    const std::string_view number = stem.substr(3);
    // The digits 1 to 9, or superscript one, two or three (U+00B9, U+00B2, U+00B3).
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Every step-th character from first to last maps to itself plus delta, modulo 0x10000.
struct UpperRange {
    char16_t first;
    char16_t last;
    std::uint8_t step;
    char16_t delta;
};

constexpr UpperRange kUpperRanges[] = {
#include "upper_case_table.inc"
};

char32_t SimpleUpper(char32_t c)
{
    if (c > 0xFFFF)
        return c;  // Windows maps code units, and a surrogate has no uppercase
    const auto* row = std::upper_bound(std::begin(kUpperRanges), std::end(kUpperRanges), c,
                                       [](char32_t value, const UpperRange& r) { return value < r.first; });
    if (row == std::begin(kUpperRanges))
        return c;
    --row;
    if (c > row->last || (c - row->first) % row->step != 0)
        return c;
    return static_cast<char16_t>(c + row->delta);
}

}  // namespace

bool IsUsableFileName(std::string_view name)
{
    if (name.empty() || name.back() == '.' || name.back() == ' ')
        return false;
    for (std::size_t at = 0; at < name.size();) {
        const Char c = NextChar(name, at);
        if (!c.valid || IsXmlForbidden(c.code))
            return false;
        if (c.code < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(c.code)) != std::string_view::npos)
            return false;
        at += c.length;
    }
    return !IsDeviceName(name.substr(0, name.find('.')));
}

bool IsWritableField(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Char c = NextChar(text, at);
        if (!c.valid || IsXmlForbidden(c.code))
            return false;
        at += c.length;
    }
    return true;
}

std::string UpperCasedName(std::string_view name)
{
    std::string upper;
    upper.reserve(name.size());
    AppendUpperCasedName(name, upper);
    return upper;
}

void AppendUpperCasedName(std::string_view name, std::string& out)
{
    for (std::size_t at = 0; at < name.size();) {
        if (static_cast<unsigned char>(name[at]) < 0x80) {  // most names are ASCII throughout
            out += AsciiUpper(name[at++]);
            continue;
        }
        const Char c = NextChar(name, at);
        if (c.valid)
            AppendUtf8(out, SimpleUpper(c.code));
        else
            out += name[at];
        at += c.length;
    }
}

std::string FolderKey(std::string_view name)
{
    return platform::NamesIgnoreCase() ? UpperCasedName(name) : std::string(name);
}

bool SameNameInFolder(std::string_view a, std::string_view b)
{
    return a == b || (platform::NamesIgnoreCase() && UpperCasedName(a) == UpperCasedName(b));
}

}  // namespace ferrowind
