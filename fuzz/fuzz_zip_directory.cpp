// The central directory reader on arbitrary bytes, as an earlier full package altered by anyone
// may hold them: it never reads outside the file, every entry it gives lies within the
// directory's bounds, and an entry whose data it locates lies within the file.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "zip_directory.h"

namespace ferrowind::fuzz {
namespace {

void Check(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const ReadAt read = [&bytes](std::uint64_t offset, void* out, std::size_t length) {
        FUZZ_CHECK(offset <= bytes.size() && length <= bytes.size() - offset);  // the reader checks first
        std::memcpy(out, bytes.data() + offset, length);
        return true;
    };
    const ZipDirectory dir = ReadZipDirectory(read, bytes.size());
    FUZZ_CHECK(dir.problem.empty() || dir.entries.empty());
    for (const auto& entry : dir.entries) {
        FUZZ_CHECK(entry.name.size() <= 0xFFFF);
        std::string problem;
        const auto located = LocateEntryData(read, bytes.size(), entry, problem);
        FUZZ_CHECK(located.has_value() == problem.empty());
        if (located) {
            FUZZ_CHECK(located->offset <= bytes.size());
            FUZZ_CHECK(entry.compressedSize <= bytes.size() - located->offset);
        }
    }
}

}  // namespace
}  // namespace ferrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ferrowind::fuzz::Check(data, size);
    return 0;
}
