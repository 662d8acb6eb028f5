#pragma once

#include <string>
#include <string_view>

// The names Windows can hold, and the texts app.xml can carry, as both compare and store them.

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

// The name as this system's folders compare it: UpperCasedName where names that differ only
// in letter case are one file (Windows), the name itself elsewhere.
std::string FolderKey(std::string_view name);

// True when `a` and `b` name one entry of a folder here: equal, or, where letter case is
// ignored, equal but for it.
bool SameNameInFolder(std::string_view a, std::string_view b);

}  // namespace ferrowind
