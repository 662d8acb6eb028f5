/*
 * Computes checksums on several threads that take file indexes from a shared counter. Each file is
 * opened, read to its end and then checked for changes; a change makes ChecksumFile start over, up
 * to kSourceReads times, while another failure ends it at once. Results land in the slot of their
 * source, so their order does not depend on which thread finishes first.
 */
#include "source_checksums.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "file.h"
#include "zip_source.h"

namespace ferrowind {

namespace {

constexpr std::size_t kReadSize = 1u << 20;

enum class Read { Done, Changed, Failed };

Read ChecksumOnce(const ChecksumSource& source, const SourceExaminer& examine, std::vector<unsigned char>& buffer,
                  SourceChecksum& sum)
{
    zip::Source file;
    ZipCause cause;
    // A fifo is refused by the opening: it would block the read; only regular files are published.
    if (zip::OpenSource(source.strPath, file, cause, {source.listed, examine}) != ZipWriter::kOk)
        return cause.kind == ZipCauseKind::SourceChanged ? Read::Changed : Read::Failed;
    sum.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    sum.size = 0;
    for (;;) {
        const auto got = file.file->Read(buffer.data(), buffer.size());
        if (!got)
            return Read::Failed;
        if (*got == 0)
            break;
        sum.crc = static_cast<std::uint32_t>(crc32(sum.crc, buffer.data(), static_cast<uInt>(*got)));
        sum.size += *got;
    }
    // Reaching the end is not enough: a file rewritten midway could give a CRC that fits neither
    // its old nor its new content.
    if (zip::CheckUnchanged(file, sum.size, source.strPath, cause) == ZipWriter::kOk)
        return Read::Done;
    return cause.kind == ZipCauseKind::SourceChanged ? Read::Changed : Read::Failed;
}

std::optional<SourceChecksum> ChecksumFile(const ChecksumSource& source, const SourceExaminer& examine,
                                           std::vector<unsigned char>& buffer)
{
    for (unsigned attempt = 0; attempt < kSourceReads; ++attempt) {
        SourceChecksum sum;
        switch (ChecksumOnce(source, examine, buffer, sum)) {
        case Read::Done: return sum;
        case Read::Failed: return std::nullopt;
        case Read::Changed: break;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::optional<SourceChecksum>> ChecksumFiles(const std::vector<ChecksumSource>& paths, unsigned jobs,
                                                         const SourceExaminer& examine)
{
    std::vector<std::optional<SourceChecksum>> sums(paths.size());
    if (paths.empty())
        return sums;
    // hardware_concurrency may return 0, hence the floor of one.
    if (jobs == 0)
        jobs = std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, paths.size()));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> outOfMemory{false};
    const auto work = [&] {
        try {
            // Allocated inside the try, because an exception leaving a thread's function would end
            // the program.
            std::vector<unsigned char> buffer(kReadSize);
            // Each index goes to one thread, so the slots need no lock; examine is shared and may
            // be called by several threads at once.
            for (std::size_t i = next++; i < paths.size(); i = next++)
                sums[i] = ChecksumFile(paths[i], examine, buffer);
        } catch (const std::bad_alloc&) {
            // Rethrown on the caller's thread, where the publish reports it.
            outOfMemory = true;
            // Moves the counter past the end, so the other threads stop after their current file.
            next = paths.size();
        }
    };
    {
        // The caller's thread works too, so four jobs start three threads. Leaving this block
        // joins them, which makes the results and outOfMemory final below.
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
