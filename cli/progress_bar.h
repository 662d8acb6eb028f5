#pragma once

// The publish's progress as a one-line bar redrawn in place at the bottom of a terminal;
// lines printed meanwhile go above it.

#include <optional>

#include "publish.h"

namespace ferrowind::cli {

// Off when standard output is not a terminal.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled);
    bool Enabled() const { return m_enabled; }
    // Draws the bar for `p`, on each visible step only.
    void Draw(const PublishProgress& p);
    // Removes the bar; the next Draw puts it back.
    void Clear();

private:
    bool m_enabled;
    std::optional<int> m_width;
    bool m_drawn = false;
    int m_lastPermille = -1;
};

}  // namespace ferrowind::cli
