#pragma once

#include <string>
#include <string_view>

namespace ferrowind::platform::win32 {

// `wide` in GB18030 by code page 936, for a system without code page 54936 (wine has none):
// the bytes GB18030 gives every character it carries; a character in the private use area, one
// whose GB18030 form is four bytes within the BMP, or one GB18030 puts where code page 936 has
// a private-use character becomes one "?".
std::string WideToGb18030(std::wstring_view wide);

// GB18030 `bytes` as characters, by the same rule; whatever is not carried becomes U+FFFD.
std::wstring Gb18030ToWide(std::string_view bytes);

}  // namespace ferrowind::platform::win32
