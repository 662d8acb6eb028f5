#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ferrowind {

// True when `name` can be a file name on Windows and be carried in app.xml: well-formed
// UTF-8, no character below U+0020, no U+FFFE or U+FFFF, none of < > : " / \ | ? *, no
// trailing "." or space, and no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, COM and
// LPT with a superscript 1, 2 or 3, CONIN$, CONOUT$; any case, trailing spaces aside) before
// its first ".".
bool IsUsableFileName(std::string_view name);

// True when `text` can be written into app.xml as it stands: well-formed UTF-8 without a
// character below U+0020, U+FFFE or U+FFFF.
bool IsWritableField(std::string_view text);

// `name` as Windows compares file names: each character of the BMP mapped on its own to its
// simple uppercase (one character to one, so "ß" stays), the same on every system; characters
// beyond the BMP and bytes that are not UTF-8 unchanged. Two names are one file on Windows when
// these are equal.
std::string UpperCasedName(std::string_view name);

// UpperCasedName(name) appended to `out`.
void AppendUpperCasedName(std::string_view name, std::string& out);

// True when `pattern` matches the whole of `name`: "*" any run of characters, "?" exactly
// one character, ASCII letters in either case, everything else as it stands.
bool MatchesPattern(std::string_view pattern, std::string_view name);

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

struct PatternList {
    std::vector<std::string> patterns;  // UTF-8; none when a line is bad
    std::size_t nBadLine = 0;           // the first line (from 1) that is not text; 0 when none
};

// The patterns of an exclusion file's bytes, decoded as DecodeTextFile does; one pattern a
// line, CR LF or LF, spaces and tabs around a line, blank lines and "#" lines dropped. A file
// with a bad line gives none: a file in another encoding must not leave the wrong files out.
PatternList ParsePatterns(std::string_view bytes);

struct ExcludeFile {
    bool ok = true;                     // false: the file exists but could not be read
    std::vector<std::string> patterns;  // empty when the file does not exist or a line is bad
    std::string strError;               // why it could not be read
    std::size_t nBadLine = 0;           // as ParsePatterns gives it
};

// Reads the exclusion file at `path`; a file that does not exist gives no patterns.
ExcludeFile ReadExcludeFile(const std::string& path);

// The offset of the first byte of `text` that starts no well-formed UTF-8 character or a
// character XML 1.0 does not allow (below U+0020 save tab, LF and CR; U+FFFE; U+FFFF);
// npos when there is none.
std::size_t FindNonXmlCharacter(std::string_view text);

// `text` for a message: bytes below 0x20 and bytes that are not UTF-8 as \xNN, U+FFFE and
// U+FFFF as \uFFFE and \uFFFF.
std::string PrintableText(std::string_view text);

}  // namespace ferrowind
