#include "source_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "file.h"

namespace ferrowind {
namespace {

// One character of UTF-8 text: its code point and its length in bytes; a byte that starts
// no well-formed character is a character of its own with length 1 and `valid` false.
struct Char {
    char32_t code = 0;
    std::size_t length = 1;
    bool valid = true;
};

Char NextChar(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return {c, 1, true};
    std::size_t length = 0;
    char32_t code = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
        lo = c == 0xE0 ? 0xA0 : lo;  // overlong
        hi = c == 0xED ? 0x9F : hi;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
        lo = c == 0xF0 ? 0x90 : lo;  // overlong
        hi = c == 0xF4 ? 0x8F : hi;  // beyond U+10FFFF
    } else {
        return {c, 1, false};
    }
    if (at + length > text.size())
        return {c, 1, false};
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
            return {c, 1, false};
        code = code << 6 | (b & 0x3F);
    }
    return {code, length, true};
}

// Characters no XML document can hold as text, in a file name or a field alike.
bool IsXmlForbidden(char32_t c)
{
    return c < 0x20 || c == 0xFFFE || c == 0xFFFF;
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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

// The text split into its characters, each as the bytes it is written with.
std::vector<std::string_view> Characters(std::string_view text)
{
    std::vector<std::string_view> chars;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = NextChar(text, at).length;
        chars.push_back(text.substr(at, length));
        at += length;
    }
    return chars;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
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

// The decoded text of an exclusion file, or the first line that is not text.
struct DecodedText {
    std::string utf8;
    std::size_t nBadLine = 0;
};

DecodedText DecodeUtf16(std::string_view bytes, bool bigEndian)
{
    DecodedText out;
    out.utf8.reserve(bytes.size());
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::size_t line = 1;
    for (std::size_t i = 0; i < bytes.size();) {
        if (i + 1 == bytes.size())
            return {{}, line};  // half a code unit at the end
        char32_t c = unit(i);
        i += 2;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < bytes.size() && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i) - 0xDC00);
            i += 2;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0) {
            return {{}, line};  // a lone surrogate, or U+0000, which no text holds
        }
        line += c == '\n' ? 1 : 0;
        AppendUtf8(out.utf8, c);
    }
    return out;
}

// The first line of UTF-8 text holding a byte that starts no well-formed character, or U+0000;
// 0 when there is none.
std::size_t BadUtf8Line(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Char c = NextChar(text, at);
        if (!c.valid || c.code == 0)
            return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at),
                                                           '\n'));
        at += c.length;
    }
    return 0;
}

std::string_view Trimmed(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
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

bool MatchesPattern(std::string_view pattern, std::string_view name)
{
    const auto p = Characters(pattern);
    const auto n = Characters(name);
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == 1 && b.size() == 1 ? AsciiUpper(a[0]) == AsciiUpper(b[0]) : a == b;
    };
    // Greedy with one step of backtracking to the latest "*": linear in practice, never
    // exponential whatever the pattern.
    std::size_t i = 0, j = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (j < n.size()) {
        if (i < p.size() && p[i] == "*") {
            star = i++;
            resume = j;
        } else if (i < p.size() && (p[i] == "?" || same(p[i], n[j]))) {
            ++i;
            ++j;
        } else if (star != std::string_view::npos) {
            i = star + 1;
            j = ++resume;
        } else {
            return false;
        }
    }
    while (i < p.size() && p[i] == "*")
        ++i;
    return i == p.size();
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

TextFile DecodeTextFile(std::string_view bytes)
{
    TextFile file;
    // Notepad saves "Unicode" as UTF-16 LE and "Unicode big endian" as UTF-16 BE, each with a mark.
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        const bool bigEndian = bytes[0] == '\xFE';
        file.encoding = bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE;
        DecodedText decoded = DecodeUtf16(bytes.substr(2), bigEndian);
        file.utf8 = std::move(decoded.utf8);
        file.nBadLine = decoded.nBadLine;
    } else {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
            bytes.remove_prefix(3);
            file.encoding = TextEncoding::Utf8Mark;
        }
        file.nBadLine = BadUtf8Line(bytes);
        if (file.nBadLine == 0)
            file.utf8 = bytes;
    }
    return file;
}

std::string EncodeTextFile(std::string_view utf8, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf8)
        return std::string(utf8);
    if (encoding == TextEncoding::Utf8Mark)
        return "\xEF\xBB\xBF" + std::string(utf8);
    const bool bigEndian = encoding == TextEncoding::Utf16BE;
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    const auto unit = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (std::size_t at = 0; at < utf8.size();) {
        const Char c = NextChar(utf8, at);
        const char32_t code = c.valid ? c.code : 0xFFFD;
        if (code >= 0x10000) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
        at += c.length;
    }
    return out;
}

PatternList ParsePatterns(std::string_view bytes)
{
    PatternList list;
    const TextFile decoded = DecodeTextFile(bytes);
    if (decoded.nBadLine != 0) {
        list.nBadLine = decoded.nBadLine;
        return list;
    }
    std::string_view text = decoded.utf8;
    std::vector<std::string>& patterns = list.patterns;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = Trimmed(line);
        if (!line.empty() && line.front() != '#')
            patterns.emplace_back(line);
    }
    return list;
}

ExcludeFile ReadExcludeFile(const std::string& path)
{
    ExcludeFile result;
    platform::SysError error;
    // A link whose target is gone exists all the same: it cannot be read, not left out.
    if (!platform::Stat(path, &error) && error.NotFound())
        return result;
    auto text = platform::ReadWholeFile(path, &error);
    if (!text) {
        result.ok = false;
        result.strError = error.message;  // a folder of that name reads as "Is a directory"
        return result;
    }
    PatternList list = ParsePatterns(*text);
    result.patterns = std::move(list.patterns);
    result.nBadLine = list.nBadLine;
    return result;
}

std::size_t FindNonXmlCharacter(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Char c = NextChar(text, at);
        if (!c.valid || (IsXmlForbidden(c.code) && c.code != '\t' && c.code != '\n' && c.code != '\r'))
            return at;
        at += c.length;
    }
    return std::string_view::npos;
}

std::string PrintableText(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const Char c = NextChar(text, at);
        if (!c.valid || c.code < 0x20) {
            const auto byte = static_cast<unsigned char>(text[at]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else if (c.code == 0xFFFE || c.code == 0xFFFF) {
            out += c.code == 0xFFFE ? "\\uFFFE" : "\\uFFFF";
        } else {
            out.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    return out;
}

}  // namespace ferrowind
