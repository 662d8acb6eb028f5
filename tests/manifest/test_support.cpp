/*
 * Prepares input bytes for the manifest tests and makes their failures readable. CrlfLines and
 * Utf16 turn plain text into the form a file should have, and WriteBytes and ReadBytes move it to
 * and from disk. The PrintTo overloads and the line diff of SameBytes pass their strings through
 * Visible, so a stray CR or a wrong byte can be seen in the output.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace ferrowind {

namespace {

// The backslash is escaped too, so a real CR (\r) and the two characters backslash and r (\\r)
// look different.
std::string Visible(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Plain char may be signed; without the cast 0xEF would be negative and print as a longer
        // hex number.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

void PrintTo(const CZipFileInfo& zip, std::ostream* os) {
    *os << "{name \"" << Visible(zip.m_strName) << "\", createtime \"" << Visible(zip.m_strCreateTime)
        << "\", hash \"" << Visible(zip.m_strHash) << "\", updatemode \""
        << Visible(zip.m_strUpdateMode) << "\"}";
}

void PrintTo(const CRunExeInfo& app, std::ostream* os) {
    *os << "{exe \"" << Visible(app.m_strExe) << "\", wait \"" << Visible(app.m_strWait) << "\"}";
}

void PrintTo(const CReleaseManifest& m, std::ostream* os) {
    *os << "\n  program \"" << Visible(m.m_strProgramName) << "\", minver \""
        << Visible(m.m_strMinVer) << "\", maxver \"" << Visible(m.m_strMaxVer) << "\"";
    for (const std::string& url : m.m_arrUrl) *os << "\n  url \"" << Visible(url) << "\"";
    for (const CZipFileInfo& zip : m.m_arrZipFile) {
        *os << "\n  zipfile ";
        PrintTo(zip, os);
    }
    for (const CRunExeInfo& app : m.m_arrRunExe) {
        *os << "\n  app ";
        PrintTo(app, os);
    }
    *os << "\n";
}

namespace test {

void WriteBytes(const std::string& path, std::string_view bytes) { WriteFile(path, std::string(bytes)); }

std::string ReadBytes(const std::string& path) { return ReadFile(path); }

std::string CrlfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Needs well-formed UTF-8, because the lead byte alone sets the length and the bytes after it are
// read unchecked. A test that wants a lone surrogate therefore joins its two bytes between two
// calls.
std::string Utf16(std::string_view utf8, bool bigEndian) {
    std::string out;
    auto unit = [&](unsigned u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unsigned cp = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        // Each further byte adds six bits: E4 B8 AD starts with 4, becomes 0x138 and ends as
        // 0x4E2D.
        for (std::size_t k = 1; k < length; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += length;
        if (cp >= 0x10000) {
            // Beyond U+FFFF a character takes two units. U+1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

namespace {

// Line ends stay part of the lines, so "a\r\n" and "a\n" count as different. A last line without a
// line feed is kept, and empty text gives no lines. The views point into the text passed in.
std::vector<std::string_view> SplitKeepingEnds(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

}  // namespace

testing::AssertionResult SameBytes(std::string_view expected, std::string_view actual) {
    if (expected == actual) return testing::AssertionSuccess();
    const auto a = SplitKeepingEnds(expected);
    const auto b = SplitKeepingEnds(actual);
    // Longest common subsequence of lines; the texts in these tests are small.
    std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    // lcs[i][j] is the number of lines that a from i on and b from j on have in common. Filling
    // runs from the end because each cell needs its right and lower neighbours; the extra row and
    // column stay 0.
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
        }
    }
    std::ostringstream diff;
    diff << "bytes differ (" << expected.size() << " expected, " << actual.size()
         << " actual); '-' expected, '+' actual:\n";
    std::size_t i = 0, j = 0;
    // Walks both texts from the start, following the larger count. On a tie the actual line comes
    // first, so a changed line shows as "+" and then "-".
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            diff << "  " << Visible(a[i]) << "\n";
            ++i, ++j;
        } else if (j < b.size() && (i == a.size() || lcs[i][j + 1] >= lcs[i + 1][j])) {
            diff << "+ " << Visible(b[j++]) << "\n";
        } else {
            diff << "- " << Visible(a[i++]) << "\n";
        }
    }
    return testing::AssertionFailure() << diff.str();
}

}  // namespace test
}  // namespace ferrowind
