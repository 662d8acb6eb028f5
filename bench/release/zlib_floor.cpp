// The compute floor of a publish: zlib alone deflating and checksumming every file of a
// folder, output discarded, with the deflate settings and buffer size of ZipWriter.
//
//   bench_zlib_floor [--jobs N] [--like-publish] DIR
//
// Files go largest first to N threads (default: one per core), as the publish schedules
// them. Each thread keeps one deflate stream and resets it between files: the floor is the
// compression work alone, not the allocator's. With --like-publish, files whose names ZipWriter stores rather than deflates are
// only read and checksummed, so that the floor does the same compression work as the publish.
// Prints the files, bytes in and out, and the wall time; exits 1 when a file fails.

#include "zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBuffer = ferrowind::ZipWriter::kStreamBufferSize;

struct Item {
    fs::path path;
    std::uint64_t size = 0;
    bool storeOnly = false;
};

// The suffixes ZipWriter stores without compressing, compared without case.
bool IsStoredName(const std::string& name)
{
    static const char* const kStored[] = {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string suffix = name.substr(dot);
    for (char& c : suffix)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return std::any_of(std::begin(kStored), std::end(kStored), [&](const char* s) { return suffix == s; });
}

struct Totals {
    std::atomic<std::uint64_t> in{0};
    std::atomic<std::uint64_t> out{0};
    std::atomic<std::uint32_t> crcMix{0};
    std::atomic<bool> ok{true};
};

bool ReadSome(int fd, unsigned char* buffer, ssize_t& got)
{
    do {
        got = ::read(fd, buffer, kBuffer);
    } while (got < 0 && errno == EINTR);
    return got >= 0;
}

// One file: the reads, CRC and raw deflate that ZipWriter does for one entry. `z` is
// initialised with ZipWriter's settings; a reset stream deflates exactly as a new one.
bool Process(const Item& item, z_stream& z, unsigned char* in, unsigned char* out, Totals& totals)
{
    const int fd = ::open(item.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", item.path.c_str(), std::strerror(errno));
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint, as ZipWriter gives it
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    bool ok = true;
    if (item.storeOnly) {
        ssize_t got;
        while ((ok = ReadSome(fd, in, got)) && got > 0) {
            crc = crc32(crc, in, static_cast<uInt>(got));
            read += static_cast<std::uint64_t>(got);
        }
        written = read;
    } else {
        ok = deflateReset(&z) == Z_OK;
        while (ok) {
            ssize_t got;
            ok = ReadSome(fd, in, got);
            if (!ok)
                break;
            const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
            crc = crc32(crc, in, static_cast<uInt>(got));
            read += static_cast<std::uint64_t>(got);
            z.next_in = in;
            z.avail_in = static_cast<uInt>(got);
            int rc;
            do {
                z.next_out = out;
                z.avail_out = static_cast<uInt>(kBuffer);
                rc = deflate(&z, flush);
                written += kBuffer - z.avail_out;
            } while (z.avail_out == 0);
            if (flush == Z_FINISH) {
                ok = rc == Z_STREAM_END;
                break;
            }
        }
    }
    ::close(fd);
    if (!ok)
        std::fprintf(stderr, "cannot read or deflate %s\n", item.path.c_str());
    totals.in += read;
    totals.out += written;
    totals.crcMix ^= static_cast<std::uint32_t>(crc);  // keeps the checksum observable
    return ok;
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_zlib_floor [--jobs N] [--like-publish] DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
    bool likePublish = false;
    const char* dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
            const long n = std::strtol(argv[++i], nullptr, 10);
            if (n < 1 || n > 1024)
                return Usage();
            jobs = static_cast<unsigned>(n);
        } else if (std::strcmp(argv[i], "--like-publish") == 0) {
            likePublish = true;
        } else if (!dir && argv[i][0] != '-') {
            dir = argv[i];
        } else {
            return Usage();
        }
    }
    if (!dir)
        return Usage();

    const auto start = std::chrono::steady_clock::now();
    std::vector<Item> items;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::error_code e;
        if (!entry.is_regular_file(e))
            continue;
        Item item{entry.path(), entry.file_size(e), false};
        item.storeOnly = likePublish && IsStoredName(item.path.filename().string());
        items.push_back(std::move(item));
    }
    if (ec) {
        std::fprintf(stderr, "cannot list %s: %s\n", dir, ec.message().c_str());
        return 1;
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.size != b.size ? a.size > b.size : a.path < b.path;
    });

    Totals totals;
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        const auto in = std::make_unique_for_overwrite<unsigned char[]>(kBuffer);
        const auto out = std::make_unique_for_overwrite<unsigned char[]>(kBuffer);
        z_stream z{};
        if (deflateInit2(&z, 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            totals.ok = false;
            return;
        }
        for (std::size_t n; (n = next.fetch_add(1)) < items.size();) {
            if (!Process(items[n], z, in.get(), out.get(), totals))
                totals.ok = false;
        }
        deflateEnd(&z);
    };
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(1, items.size())));
    {
        std::vector<std::jthread> pool;
        for (unsigned j = 1; j < jobs; ++j)
            pool.emplace_back(worker);
        worker();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu files, %llu bytes in, %llu bytes out, %u threads, %.3f s (crc mix %08x)\n", items.size(),
                static_cast<unsigned long long>(totals.in.load()), static_cast<unsigned long long>(totals.out.load()),
                jobs, seconds, totals.crcMix.load());
    return totals.ok ? 0 : 1;
}
