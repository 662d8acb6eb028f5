#include "temporary_names.h"

#include <algorithm>
#include <atomic>

#include "file.h"
#include "sys.h"

namespace ferrowind {
namespace {

constexpr std::string_view kArchivePrefix = "~ferrowind-";
constexpr std::string_view kArchiveSuffix = ".tmp";
// What the platform makes of app.xml's replacement: ".app.xml." and six letters or digits.
constexpr std::string_view kManifestPrefix = ".app.xml.";
constexpr std::size_t kManifestSuffixLength = 6;

bool IsAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string TemporaryArchiveName(std::size_t index)
{
    // Short whatever the archive's own name: a title that just fits must not fail here.
    static const std::string process = std::to_string(platform::ProcessId());  // asked once, not per archive
    return std::string(kArchivePrefix) + process + "-" + std::to_string(index) + std::string(kArchiveSuffix);
}

namespace {

// A name of this process's that nothing in `folder` has now: "~ferrowind-PID-TAG-N.tmp".
std::string FreeTemporaryPath(const std::string& folder, std::string_view tag)
{
    static std::atomic<unsigned> counter{0};
    std::string path;
    // A few names at most: only a run of this process's id that was killed leaves one.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = folder + platform::kPathSeparator + std::string(kArchivePrefix) +
               std::to_string(platform::ProcessId()) + "-" + std::string(tag) + "-" + std::to_string(counter++) +
               std::string(kArchiveSuffix);
        platform::SysError error;
        if (!platform::Stat(path, &error) && error.NotFound())
            break;
    }
    return path;
}

}  // namespace

std::string FreePackageTemporaryPath(const std::string& folder)
{
    return FreeTemporaryPath(folder, "package");
}

std::string FreeUploadTemporaryPath(const std::string& folder)
{
    return FreeTemporaryPath(folder, "upload");
}

std::optional<unsigned long> UploadTemporaryProcess(std::string_view name)
{
    constexpr std::string_view tag = "-upload-";
    if (!name.starts_with(kArchivePrefix) || !name.ends_with(kArchiveSuffix))
        return std::nullopt;
    name.remove_prefix(kArchivePrefix.size());
    name.remove_suffix(kArchiveSuffix.size());
    const std::size_t cut = name.find(tag);
    if (cut == std::string_view::npos)
        return std::nullopt;
    const std::string_view pid = name.substr(0, cut);
    const std::string_view counter = name.substr(cut + tag.size());
    const auto digits = [](std::string_view text) {
        // Ten digits at most: more would not fit the id a process can have.
        return !text.empty() && text.size() <= 10 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(pid) || !digits(counter))
        return std::nullopt;
    unsigned long id = 0;
    for (const char c : pid)
        id = id * 10 + static_cast<unsigned long>(c - '0');
    if (id > 0xFFFFFFFFul)
        return std::nullopt;
    return id;
}

bool IsManifestName(std::string_view name)
{
    return name == "app.xml" || (IsTemporaryName(name) && name.starts_with(kManifestPrefix));
}

bool IsTemporaryName(std::string_view name)
{
    if (name.starts_with(kArchivePrefix) && name.ends_with(kArchiveSuffix))
        return true;
    if (!name.starts_with(kManifestPrefix) || name.size() != kManifestPrefix.size() + kManifestSuffixLength)
        return false;
    const std::string_view suffix = name.substr(kManifestPrefix.size());
    return std::all_of(suffix.begin(), suffix.end(), IsAlnum);
}

}  // namespace ferrowind
