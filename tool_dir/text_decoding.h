#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text as the tool directory's files and the release's names hold it: UTF-8 read character by
// character, the files' encodings (UTF-8, UTF-16, byte-order marks) decoded, and bytes made
// printable for messages.

namespace ferrowind {

// One character of UTF-8 text: its code point and its length in bytes; a byte that starts
// no well-formed character is a character of its own with length 1 and `valid` false.
struct Char {
    char32_t code = 0;
    std::size_t length = 1;
    bool valid = true;
};

Char NextChar(std::string_view text, std::size_t at);

// The code point `c` appended to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// Characters no XML document can hold as text, in a file name or a field alike.
bool IsXmlForbidden(char32_t c);

// An ASCII letter in uppercase; every other byte as it is.
char AsciiUpper(char c);

// How a text file of the tool directory (exclude.txt, ferrowind.ini) is stored.
enum class TextEncoding { Utf8, Utf8Mark, Utf16LE, Utf16BE };

struct TextFile {
    std::string utf8;                          // the text without its mark; empty when a line is bad
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t nBadLine = 0;                  // the first line (from 1) that is not text; 0 when none
};

// A tool directory's text file: UTF-8 with or without a byte-order mark, or UTF-16 LE or BE
// with one. A line that is not well-formed text in that encoding, or holds U+0000, is a bad line.
TextFile DecodeTextFile(std::string_view bytes);

// Well-formed UTF-8 `utf8` as a file in `encoding`, its mark first.
std::string EncodeTextFile(std::string_view utf8, TextEncoding encoding);

// The offset of the first byte of `text` that starts no well-formed UTF-8 character or a
// character XML 1.0 does not allow (below U+0020 save tab, LF and CR; U+FFFE; U+FFFF);
// npos when there is none.
std::size_t FindNonXmlCharacter(std::string_view text);

// `text` for a message: bytes below 0x20, DEL and bytes that are not UTF-8 as \xNN; the C1
// controls U+0080-U+009F, U+FFFE and U+FFFF as \uNNNN.
std::string PrintableText(std::string_view text);

}  // namespace ferrowind
