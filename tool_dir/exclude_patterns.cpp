#include "exclude_patterns.h"

#include <utility>

#include "file.h"
#include "text_decoding.h"

namespace ferrowind {
namespace {

// The text split into its characters, each as the bytes it is written with.
std::vector<std::string_view> Characters(std::string_view text)
{
    std::vector<std::string_view> chars;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = NextChar(text, at).length;
        chars.push_back(text.substr(at, length));
        at += length;
    }
    return chars;
}

std::string_view Trimmed(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name)
{
    const auto p = Characters(pattern);
    const auto n = Characters(name);
    const auto same = [](std::string_view a, std::string_view b) {
        return a.size() == 1 && b.size() == 1 ? AsciiUpper(a[0]) == AsciiUpper(b[0]) : a == b;
    };
    // Greedy with one step of backtracking to the latest "*": linear in practice, never
    // exponential whatever the pattern.
    std::size_t i = 0, j = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (j < n.size()) {
        if (i < p.size() && p[i] == "*") {
            star = i++;
            resume = j;
        } else if (i < p.size() && (p[i] == "?" || same(p[i], n[j]))) {
            ++i;
            ++j;
        } else if (star != std::string_view::npos) {
            i = star + 1;
            j = ++resume;
        } else {
            return false;
        }
    }
    while (i < p.size() && p[i] == "*")
        ++i;
    return i == p.size();
}

PatternList ParsePatterns(std::string_view bytes)
{
    PatternList list;
    const TextFile decoded = DecodeTextFile(bytes);
    if (decoded.nBadLine != 0) {
        list.nBadLine = decoded.nBadLine;
        return list;
    }
    std::string_view text = decoded.utf8;
    std::vector<std::string>& patterns = list.patterns;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = Trimmed(line);
        if (!line.empty() && line.front() != '#')
            patterns.emplace_back(line);
    }
    return list;
}

ExcludeFile ReadExcludeFile(const std::string& path)
{
    ExcludeFile result;
    platform::SysError error;
    // A link whose target is gone exists all the same: it cannot be read, not left out.
    if (!platform::Stat(path, &error) && error.NotFound())
        return result;
    auto text = platform::ReadWholeFile(path, &error);
    if (!text) {
        result.ok = false;
        result.strError = error.message;  // a folder of that name reads as "Is a directory"
        return result;
    }
    PatternList list = ParsePatterns(*text);
    result.patterns = std::move(list.patterns);
    result.nBadLine = list.nBadLine;
    return result;
}

}  // namespace ferrowind
