#include "progress_bar.h"

#include <cstddef>
#include <string>

#include "cli_output.h"
#include "sys.h"

namespace ferrowind::cli {

ProgressBar::ProgressBar(bool enabled) : m_enabled(enabled), m_width(platform::TerminalWidth(platform::Stream::Out)) {}

void ProgressBar::Draw(const PublishProgress& p)
{
    if (!m_enabled || p.nFilesTotal == 0)
        return;
    constexpr int kWidth = 30;
    const double part = p.nBytesTotal ? double(p.nBytesDone) / double(p.nBytesTotal)
                                      : double(p.nFilesDone) / double(p.nFilesTotal);
    const int filled = static_cast<int>(part * kWidth);
    // Redrawn on each visible step only: a release of many small files would
    // otherwise spend its time writing to the terminal.
    const int permille = static_cast<int>(part * 1000);
    if (m_drawn && permille == m_lastPermille && p.nFilesDone != p.nFilesTotal)
        return;
    m_lastPermille = permille;
    std::string bar(filled, '#');
    bar.resize(kWidth, '.');
    std::string text = "\r[" + bar + "] " + std::to_string(p.nFilesDone) + " / " +
                       Counted(p.nFilesTotal, "file", "files") + ", " + SizeText(p.nBytesDone) + " / " +
                       SizeText(p.nBytesTotal);
    // A line longer than the terminal would wrap, and "\r" would not return to its start.
    if (m_width && *m_width > 1 && text.size() > static_cast<std::size_t>(*m_width))
        text.resize(static_cast<std::size_t>(*m_width));
    platform::WriteText(platform::Stream::Out, text);
    m_drawn = true;
}

void ProgressBar::Clear()
{
    if (m_drawn)
        platform::WriteText(platform::Stream::Out, "\r\033[K");
    m_drawn = false;
}

}  // namespace ferrowind::cli
