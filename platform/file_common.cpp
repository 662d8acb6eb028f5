// The file layer's operations built on File alone, the same on both systems.

#include "file_common.h"

#include <algorithm>

namespace ferrowind::platform {

std::string NativeSeparators(std::string path) {
    std::replace_if(path.begin(), path.end(), IsPathSeparator, kPathSeparator);
    return path;
}

std::optional<std::string> ReadWholeFile(const std::string& path, SysError* error) {
    auto file = File::OpenRead(path, error);
    if (!file || !CheckWholeReadable(*file, error)) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const auto got = file->Read(buffer, sizeof buffer, error);
        if (!got) return std::nullopt;  // a directory or an I/O error: nothing sound was read
        if (*got == 0) return bytes;
        bytes.append(buffer, *got);
    }
}

}  // namespace ferrowind::platform
