#include "source_checksums.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "file.h"

namespace ferrowind {

namespace {

constexpr std::size_t kReadSize = 1u << 20;

std::optional<SourceChecksum> ChecksumFile(const std::string& path, std::vector<unsigned char>& buffer)
{
    auto file = platform::File::OpenRead(path);
    if (!file)
        return std::nullopt;
    // A fifo would block the read; only regular files are published.
    const auto st = file->Stat();
    if (!st || st->type != platform::FileType::File)
        return std::nullopt;
    SourceChecksum sum;
    sum.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    for (;;) {
        const auto got = file->Read(buffer.data(), buffer.size());
        if (!got)
            return std::nullopt;
        if (*got == 0)
            return sum;
        sum.crc = static_cast<std::uint32_t>(crc32(sum.crc, buffer.data(), static_cast<uInt>(*got)));
        sum.size += *got;
    }
}

}  // namespace

std::vector<std::optional<SourceChecksum>> ChecksumFiles(const std::vector<std::string>& paths, unsigned jobs)
{
    std::vector<std::optional<SourceChecksum>> sums(paths.size());
    if (paths.empty())
        return sums;
    if (jobs == 0)
        jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, paths.size()));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> outOfMemory{false};
    const auto work = [&] {
        try {
            std::vector<unsigned char> buffer(kReadSize);
            for (std::size_t i = next++; i < paths.size(); i = next++)
                sums[i] = ChecksumFile(paths[i], buffer);
        } catch (const std::bad_alloc&) {
            // Rethrown on the caller's thread, where the publish reports it.
            outOfMemory = true;
            next = paths.size();
        }
    };
    {
        std::vector<std::jthread> threads;
        for (unsigned t = 1; t < jobs; ++t)
            threads.emplace_back(work);
        work();
    }
    if (outOfMemory)
        throw std::bad_alloc();
    return sums;
}

}  // namespace ferrowind
