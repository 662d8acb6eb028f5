/*
 * Finds the known name closest to a mistyped one by counting edits. NearestName strips leading
 * dashes, derives a limit from the typed length, and calls EditDistance for each candidate.
 * Neither function keeps state between calls.
 */
#include "nearest_name.h"

#include <algorithm>

namespace ferrowind {

std::size_t EditDistance(std::string_view a, std::string_view b)
{
    // Three rows suffice: a swap looks two rows back.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // For "ab" against "ba", before[0] + 1 gives 1, where two substitutions would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        // Rotates the rows without copying; the stale one left in current is wholly overwritten
        // next round.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::optional<std::string> NearestName(std::string_view typed, const std::vector<std::string>& candidates)
{
    // Measured without the dashes both sides share, so "--x" is not near every short option.
    const auto bare = [](std::string_view text) {
        while (!text.empty() && text.front() == '-')
            text.remove_prefix(1);
        return text;
    };
    const std::string_view word = bare(typed);
    // "verfy" has 5 characters, so 5 / 3 allows 1 edit, enough for "verify".
    const std::size_t allowed = std::clamp<std::size_t>(word.size() / 3, 1, 3);
    std::optional<std::string> nearest;
    std::size_t best = allowed + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = EditDistance(word, bare(candidate));
        // The second test rejects a complete rewrite: "x" and "y" are 1 apart, but share nothing.
        if (distance < best && distance < std::max(word.size(), bare(candidate).size())) {
            best = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

}  // namespace ferrowind
