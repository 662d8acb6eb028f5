#pragma once
// Folders and files for tests, through the platform layer so that names in any script work
// on both systems.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

// `path` with each "/" made this system's separator, as in the paths the core forms.
inline std::string Native(std::string path) {
    std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
    return path;
}

// Creates `path` with its missing parent folders.
inline void MakeDirectories(const std::string& path) {
    for (std::size_t at = path.find_first_of("/\\", 1);; at = path.find_first_of("/\\", at + 1)) {
        const std::string folder = path.substr(0, at);
        if (!platform::Stat(folder)) {
            platform::SysError error;
            ASSERT_TRUE(platform::MakeDirectory(folder, &error)) << folder << ": " << error.message;
        }
        if (at == std::string::npos) break;
    }
}

inline void SetReadOnly(const std::string& path, bool readOnly) {
    platform::SysError error;
    ASSERT_TRUE(platform::SetReadOnly(path, readOnly, &error)) << path << ": " << error.message;
}

// The names in a folder, sorted; none when it cannot be listed.
inline std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    if (const auto entries = platform::ListDirectory(directory)) {
        for (const auto& entry : *entries) names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every entry below `root` ("sub/name") with its kind and content, links not followed, for
// comparing a tree before and after an operation.
inline std::map<std::string, std::string> Snapshot(const std::string& root, const std::string& prefix = "") {
    std::map<std::string, std::string> tree;
    const auto entries = platform::ListDirectory(root);
    if (!entries) return tree;
    for (const auto& entry : *entries) {
        const std::string path = root + "/" + entry.name;
        const std::string key = prefix + entry.name;
        if (entry.stat.link) {
            tree[key] = "link";
        } else if (entry.stat.type == platform::FileType::Directory) {
            tree[key] = "dir";
            tree.merge(Snapshot(path, key + "/"));
        } else {
            tree[key] = "file:" + ReadFile(path);
        }
    }
    return tree;
}

// The system's text for a path that does not exist, as a failure to open it reports it.
inline std::string NotFoundText(const std::string& missing) {
    platform::SysError error;
    EXPECT_FALSE(platform::File::OpenRead(missing, &error)) << missing;
    EXPECT_TRUE(error.NotFound()) << missing << ": " << error.message;
    return error.message;
}

// Makes `path` the current folder of the process.
inline void ChangeDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::current_path(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
    ASSERT_FALSE(error) << path << ": " << error.message();
}

}  // namespace ferrowind::test
