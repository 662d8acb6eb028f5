/*
 * Gives each test a scratch folder of its own and helpers that write, read and list files by path.
 * Paths built with TempDir's / operator go to the helpers, which work through the platform layer's
 * own calls. Failures are recorded with gtest, not thrown, so a test runs on after a helper fails.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "file.h"

namespace ferrowind::platform::test {

// A fresh folder under the system's temporary folder, deleted with everything in it.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        const auto base = std::filesystem::temp_directory_path().u8string();
        // Copied by iterators because u8string() returns std::u8string from C++20 on.
        std::string root(base.begin(), base.end());
        while (!root.empty() && IsPathSeparator(root.back())) root.pop_back();
        // The clock tells runs apart, the counter folders made within one tick.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = root + kPathSeparator + "ferrowind-platform-" + std::to_string(stamp) + "-" +
                 std::to_string(counter++);
        SysError error;
        // ASSERT_TRUE returns from its function, which a constructor does not allow.
        EXPECT_TRUE(MakeDirectory(m_path, &error)) << m_path << ": " << error.message;
    }
    ~TempDir() { ClearTree(m_path, true); }
    // A copy's destructor would clear the folder while the other still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + kPathSeparator + name; }

private:
    std::string m_path;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    SysError error;
    auto file = File::Create(path, &error);
    ASSERT_TRUE(file) << path << ": " << error.message;
    ASSERT_TRUE(file->Write(bytes.data(), bytes.size(), &error)) << error.message;
    // Closed explicitly so that an error on closing is reported too.
    ASSERT_TRUE(file->Close(&error)) << error.message;
}

inline std::string ReadBytes(const std::string& path) {
    SysError error;
    auto bytes = ReadWholeFile(path, &error);
    EXPECT_TRUE(bytes) << path << ": " << error.message;
    return bytes.value_or("<unreadable>");
}

inline std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    // A folder that cannot be listed gives an empty result, like an empty one.
    if (auto entries = ListDirectory(directory)) {
        for (const auto& entry : *entries) names.push_back(entry.name);
    }
    // Byte order, capitals first: "CON" comes before "aux.dll".
    std::sort(names.begin(), names.end());
    return names;
}

// What a clearing left behind, readable in a failed expectation.
inline std::vector<std::string> Left(const std::vector<ClearFailure>& failures) {
    std::vector<std::string> lines;
    for (const auto& f : failures) lines.push_back(f.path + ": " + f.error.message);
    return lines;
}

}  // namespace ferrowind::platform::test
