// The central directory reader on arbitrary bytes, as an earlier full package altered by anyone
// may hold them: it never reads outside the file, every entry it gives lies within the
// directory's bounds, and an entry whose data it locates lies within the file. Read through a
// small block window it gives the same entries and the same data.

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
    const ReadAt windowed = BlockReadAt(read, bytes.size(), 64);
    const ZipDirectory dir = ReadZipDirectory(read, bytes.size());
    FUZZ_CHECK(dir.problem.kind == ZipProblemKind::None || dir.entries.empty());
    const ZipDirectory throughWindow = ReadZipDirectory(windowed, bytes.size());
    FUZZ_CHECK(throughWindow.problem == dir.problem && throughWindow.entries.size() == dir.entries.size());
    for (const auto& entry : dir.entries) {
        FUZZ_CHECK(entry.name.size() <= 0xFFFF);
        ZipProblem problem;
        const auto located = LocateEntryData(read, bytes.size(), entry, problem);
        FUZZ_CHECK(located.has_value() == (problem.kind == ZipProblemKind::None));
        ZipProblem windowProblem;
        const auto windowLocated = LocateEntryData(windowed, bytes.size(), entry, windowProblem);
        FUZZ_CHECK(windowProblem == problem);
        if (located) {
            FUZZ_CHECK(located->offset <= bytes.size());
            FUZZ_CHECK(entry.compressedSize <= bytes.size() - located->offset);
            FUZZ_CHECK(windowLocated->offset == located->offset && windowLocated->localExtra == located->localExtra);
            std::string data(static_cast<std::size_t>(entry.compressedSize), '\0');
            FUZZ_CHECK(windowed(located->offset, data.data(), data.size()));
            FUZZ_CHECK(data.compare(0, data.size(), bytes, static_cast<std::size_t>(located->offset), data.size()) == 0);
        }
    }
}

}  // namespace
}  // namespace ferrowind::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ferrowind::fuzz::Check(data, size);
    return 0;
}
