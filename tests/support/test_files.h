#pragma once
// Folders and files for tests, through the platform layer so that names in any script work
// on both systems.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "file.h"

namespace ferrowind::test {

// A fresh folder under the system's temporary folder, deleted with everything in it
// (read-only entries included).
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "ferrowind-test") {
        static std::atomic<int> counter{0};
        const auto base = std::filesystem::temp_directory_path().u8string();
        std::string root(base.begin(), base.end());
        while (!root.empty() && platform::IsPathSeparator(root.back())) root.pop_back();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = root + platform::kPathSeparator + prefix + "-" + std::to_string(stamp) + "-" +
                 std::to_string(counter++);
        platform::SysError error;
        EXPECT_TRUE(platform::MakeDirectory(m_path, &error)) << m_path << ": " << error.message;
    }
    ~TempDir() { platform::ClearTree(m_path, true); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Creates `path`'s missing folders, then the file with exactly `content`.
inline void WriteFile(const std::string& path, const std::string& content) {
    for (std::size_t at = path.find_first_of("/\\", 1); at != std::string::npos;
         at = path.find_first_of("/\\", at + 1)) {
        const std::string folder = path.substr(0, at);
        if (!platform::Stat(folder)) platform::MakeDirectory(folder);
    }
    platform::SysError error;
    auto file = platform::File::Create(path, &error);
    ASSERT_TRUE(file) << path << ": " << error.message;
    ASSERT_TRUE(file->Write(content.data(), content.size(), &error)) << path << ": " << error.message;
    ASSERT_TRUE(file->Close(&error)) << path << ": " << error.message;
}

// The whole file, or an empty string when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    return platform::ReadWholeFile(path).value_or(std::string());
}

inline bool Exists(const std::string& path) { return platform::Stat(path).has_value(); }

// Sets the last-write and last-access times, whole seconds since 1970 UTC.
inline void SetTimes(const std::string& path, std::int64_t writeTime, std::int64_t accessTime) {
    platform::SysError error;
    ASSERT_TRUE(platform::SetFileTimes(path, writeTime, accessTime, &error)) << path << ": " << error.message;
}

}  // namespace ferrowind::test
