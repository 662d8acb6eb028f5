#include "file_inventory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace ferrowind {
namespace {

struct Entry {
    std::string name;
    std::int64_t mtime = 0;
    std::uint64_t size = 0;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

constexpr unsigned char UpperAscii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

// NTFS keeps names in upper-cased order; the byte tie-break makes the order total, so a
// listing (and the manifest built from it) does not depend on the file system's own order.
bool NtfsLess(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char ua = UpperAscii(a[i]);
        const unsigned char ub = UpperAscii(b[i]);
        if (ua != ub)
            return ua < ub;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// "." and ".." are resolved on the text, as Windows full paths are, and the result ends
// in exactly one "/"; empty when the directory has no absolute form.
std::string AbsoluteDirectory(const std::string& directory) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(directory, error);
    if (error)
        return {};
    std::string text = absolute.lexically_normal().native();
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::vector<CLocalFileInfo> ListFiles(const std::string& directory) {
    if (directory.empty())
        return {};
    const std::string absoluteDirectory = AbsoluteDirectory(directory);
    if (absoluteDirectory.empty())
        return {};

    // The normalised form is the one listed, so every path handed out names the file that
    // was seen, even when a ".." follows a link or a missing folder in the text.
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(absoluteDirectory.c_str()));
    if (!dir)
        return {};
    const int dirFd = ::dirfd(dir.get());

    std::vector<Entry> entries;
    // A read error ends the listing like its end would; what was read so far is kept.
    while (const dirent* item = ::readdir(dir.get())) {
        const char* name = item->d_name;
        if (IsDots(name) || item->d_type == DT_DIR)
            continue;
        struct stat info {};
        if (::fstatat(dirFd, name, &info, 0) == 0) {
            // Links to directories, fifos, sockets and devices cannot be packed as files.
            if (!S_ISREG(info.st_mode))
                continue;
        } else if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                   !S_ISLNK(info.st_mode)) {
            continue;  // gone since it was read, or not reachable at all
        }
        entries.push_back({name, static_cast<std::int64_t>(info.st_mtim.tv_sec),
                           static_cast<std::uint64_t>(info.st_size)});
    }

    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return NtfsLess(a.name, b.name); });

    // One offset for the whole listing, read once: the same rule for every file.
    const std::optional<std::int64_t> offset = UtcOffsetNow();
    std::vector<CLocalFileInfo> files;
    files.reserve(entries.size());
    for (Entry& entry : entries) {
        CLocalFileInfo file;
        file.m_strLastWriteTime =
            offset ? TimeString(entry.mtime, *offset) : std::string(kInvalidDateTime);
        file.m_strFilePath.reserve(absoluteDirectory.size() + entry.name.size());
        file.m_strFilePath.append(absoluteDirectory).append(entry.name);
        file.m_strFileTitle = entry.name.substr(0, entry.name.rfind('.'));
        file.m_nFileSize = entry.size;
        file.m_strFileName = std::move(entry.name);
        files.push_back(std::move(file));
    }
    return files;
}

}  // namespace ferrowind
