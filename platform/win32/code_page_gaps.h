#pragma once

// The bytes each code page leaves undefined, from the code pages' own definitions rather than
// the system's tables, which give some of them characters of their own making.

#include <optional>
#include <string_view>

#include "win32.h"

namespace ferrowind::platform::win32 {

// The byte values that start no character in `codePage`; nothing for a code page not listed.
std::optional<std::string_view> UndefinedBytes(UINT codePage);

}  // namespace ferrowind::platform::win32
