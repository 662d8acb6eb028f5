#pragma once

// Line ends as the manifest reader takes them, for whatever checks what it read.

#include <string>
#include <string_view>

namespace ferrowind {

// CR LF and a lone CR as LF, which XML 1.0 has every reader do before parsing.
std::string NormalizeLineEnds(std::string_view text);

}  // namespace ferrowind
