/*
 * Converts tool directory files between their stored encoding and UTF-8, and checks or rewrites
 * UTF-8 text for XML and for messages. NextChar is the shared reader: validation, encoding, the
 * XML check and the printable form step through text by the length it returns, which is at least
 * 1, so their loops end even on malformed bytes. DecodeTextFile picks the encoding from the
 * leading mark and records it, which lets EncodeTextFile store edited text the way it was found.
 */
#include "text_decoding.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace ferrowind {
namespace {

// The decoded text of an exclusion file, or the first line that is not text.
struct DecodedText {
    std::string utf8;
    std::size_t nBadLine = 0;
};

DecodedText DecodeUtf16(std::string_view bytes, bool bigEndian)
{
    DecodedText out;
    out.utf8.reserve(bytes.size());
    // Reads two bytes, so the caller must make sure that i + 1 is inside `bytes`. The bytes 00 41
    // give U+0041 in big endian and U+4100 in little endian.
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
        // The size check stands before the look at the second unit, so a high surrogate at the
        // very end falls through to the bad case.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < bytes.size() && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i) - 0xDC00);
            i += 2;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0) {
            return {{}, line};  // a lone surrogate, or U+0000, which no text holds
        }
        // Counted after the checks above, so a bad unit is reported on the line it stands in. The
        // text decoded so far is dropped in that case.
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
        // Line feeds are counted only once a bad character is found; `at` is then its offset, and
        // the ones before it plus 1 give the line.
        const Char c = NextChar(text, at);
        if (!c.valid || c.code == 0)
            return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at),
                                                           '\n'));
        at += c.length;
    }
    return 0;
}

}  // namespace

// `at` must be less than the size of `text`, since the first byte is read unchecked.
Char NextChar(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char c = byte(0);
    if (c < 0x80)
        return {c, 1, true};
    std::size_t length = 0;
    char32_t code = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII. Together with
    // stray continuation bytes and F5 to FF they end in the invalid branch.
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
    // A sequence cut off by the end of the text counts as one bad byte, and the next call starts
    // at the byte after it.
    if (at + length > text.size())
        return {c, 1, false};
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(k);
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF))
            return {c, 1, false};
        // Each further byte adds six bits: for C3 A9, 3 << 6 | 0x29 gives U+00E9.
        code = code << 6 | (b & 0x3F);
    }
    return {code, length, true};
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: the top four bits, then six, then six.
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

// Characters no XML document can hold as text, in a file name or a field alike.
bool IsXmlForbidden(char32_t c)
{
    // Tab, LF and CR are included here; FindNonXmlCharacter exempts them itself.
    return c < 0x20 || c == 0xFFFE || c == 0xFFFF;
}

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

TextFile DecodeTextFile(std::string_view bytes)
{
    TextFile file;
    // Notepad saves "Unicode" as UTF-16 LE and "Unicode big endian" as UTF-16 BE, each with a mark.
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        const bool bigEndian = bytes[0] == '\xFE';
        file.encoding = bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE;
        // The mark is cut off before decoding, so it neither shows up in the text nor has to be
        // removed by callers.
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
        // A malformed byte is written as U+FFFD, one for each byte, because NextChar gives it
        // length 1.
        const char32_t code = c.valid ? c.code : 0xFFFD;
        if (code >= 0x10000) {
            // The reverse of the decoding: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
            // give D83D and lower ten bits 0x200 give DE00.
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
        at += c.length;
    }
    return out;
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
        if (!c.valid || c.code < 0x20 || c.code == 0x7F) {
            const auto byte = static_cast<unsigned char>(text[at]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else if (c.code == 0xFFFE || c.code == 0xFFFF || (c.code >= 0x80 && c.code <= 0x9F)) {
            // C1 controls too: a terminal may take U+009B for the start of a control sequence.
            out += "\\u";
            for (const int shift : {12, 8, 4, 0})
                out += kHex[(c.code >> shift) & 0xF];
        } else {
            out.append(text.substr(at, c.length));
        }
        at += c.length;
    }
    return out;
}

}  // namespace ferrowind
