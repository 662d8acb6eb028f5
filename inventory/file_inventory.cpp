#include "file_inventory.h"

#include <algorithm>
#include <string_view>

#include "file.h"

namespace ferrowind {
namespace {

struct Entry {
    std::string name;
    std::int64_t mtime = 0;  // as listed: the time string's
    std::uint64_t size = 0;
    std::int64_t readWriteTime = 0;  // what a read of the file finds
};

constexpr unsigned char UpperAscii(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

// NTFS keeps names in upper-cased order; the byte tie-break makes the order total, so a
// listing (and the manifest built from it) does not depend on the file system's own order.
// Names that Windows takes for one (equal after its full uppercase mapping, not only ASCII's)
// are refused by the publish, so how they are ordered among themselves now only orders the
// refusal's list; the order is kept as it was.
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
// in exactly one separator; empty when the directory has no absolute form.
std::string AbsoluteDirectory(const std::string& directory) {
    std::string text = platform::AbsolutePath(directory).value_or(std::string());
    if (!text.empty() && !platform::IsPathSeparator(text.back()))
        text += platform::kPathSeparator;
    return text;
}

}  // namespace

std::vector<CLocalFileInfo> ListFiles(const std::string& directory) {
    return ListFiles(directory, nullptr);
}

std::vector<CLocalFileInfo> ListFiles(const std::string& directory, std::vector<std::string>* skippedFolders,
                                      std::vector<std::string>* skippedOthers) {
    if (directory.empty())
        return {};
    const std::string absoluteDirectory = AbsoluteDirectory(directory);
    if (absoluteDirectory.empty())
        return {};

    // The normalised form is the one listed, so every path handed out names the file that
    // was seen, even when a ".." follows a link or a missing folder in the text.
    auto listing = platform::ListDirectory(absoluteDirectory);
    if (!listing)
        return {};

    std::vector<Entry> entries;
    entries.reserve(listing->size());
    for (platform::DirEntry& item : *listing) {
        // Subdirectories, links to them, fifos, sockets and devices cannot be packed as files;
        // a dangling link is listed, and packing it fails and is reported.
        if (item.stat.type != platform::FileType::File &&
            item.stat.type != platform::FileType::DanglingLink) {
            if (skippedFolders && item.stat.type == platform::FileType::Directory)
                skippedFolders->push_back(std::move(item.name));
            else if (skippedOthers && item.stat.type == platform::FileType::Other)
                skippedOthers->push_back(std::move(item.name));
            continue;
        }
        Entry entry{std::move(item.name), item.stat.writeTime, item.stat.size, item.stat.writeTime};
        if (item.stat.link && item.stat.type == platform::FileType::File) {
            // Windows lists a link by its own size and times, yet reading it reads its target:
            // the target's size and time are what a read finds, so a read is held to them.
            const auto target = platform::Stat(absoluteDirectory + entry.name);
            if (target && target->type == platform::FileType::File) {
                entry.size = target->size;
                entry.readWriteTime = target->writeTime;
            }
        }
        entries.push_back(std::move(entry));
    }

    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return NtfsLess(a.name, b.name); });
    if (skippedFolders)
        std::sort(skippedFolders->begin(), skippedFolders->end(), NtfsLess);
    if (skippedOthers)
        std::sort(skippedOthers->begin(), skippedOthers->end(), NtfsLess);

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
        file.m_nLastWriteTime = entry.readWriteTime;
        file.m_strFileName = std::move(entry.name);
        files.push_back(std::move(file));
    }
    return files;
}

}  // namespace ferrowind
