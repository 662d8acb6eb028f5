#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Suggestions for a mistyped command or option.

namespace ferrowind {

// The edit distance of two texts: insertions, deletions, substitutions and swaps of two
// neighbouring characters (bytes) each count one.
std::size_t EditDistance(std::string_view a, std::string_view b);

// The candidate nearest to `typed`, when one is near enough to be what was meant: at most a
// third of its length away (one edit for the shortest, three at most). Ties go to the first.
std::optional<std::string> NearestName(std::string_view typed, const std::vector<std::string>& candidates);

}  // namespace ferrowind
