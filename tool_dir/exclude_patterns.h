#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The patterns that leave source files out of a release: exclude.txt and the names given.

namespace ferrowind {

// True when `pattern` matches the whole of `name`: "*" any run of characters, "?" exactly
// one character, ASCII letters in either case, everything else as it stands.
bool MatchesPattern(std::string_view pattern, std::string_view name);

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

}  // namespace ferrowind
