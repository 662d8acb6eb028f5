// Packing speed against a bare deflate + CRC pass, and peak memory for a 1 GiB source.
//
//   bench_packaging [--quick] [--rounds N] [--dir DIR]
//
// Builds a deterministic mixed corpus (library copies, generated text and XML, random
// bytes, tiny files) under DIR (default: a new folder in the temp directory, removed at the
// end), then times, single-threaded, ZipWriter packing every file into its own archive
// against zlib alone deflating and checksumming the same files with the same buffers.
// The 1 GiB case runs in a child process so that its peak RSS is the packing's own.

#include "zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ferrowind::ZipWriter;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBuffer = ZipWriter::kStreamBufferSize;
constexpr std::uint64_t kMiB = 1024 * 1024;

// A xorshift generator: the same seed gives the same corpus on each run. The state must not start
// at zero, since shifts and xors of zero stay zero. From state 1 the three steps give 8193, 8257
// and 1082269761.
struct Random {
    std::uint64_t state;
    std::uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

bool WriteAll(const fs::path& path, const std::string& content) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose comes first in the condition so that the file is closed after a short write too. Its
    // result counts because buffered bytes may reach the disk only here, and a full disk may show
    // only now.
    return std::fclose(f) == 0 && ok;
}

std::string TextFile(std::size_t size, Random& rng) {
    static const char* const kWords[] = {"request", "handler", "timeout", "session", "update",
                                         "server",  "client",  "release", "version", "failed",
                                         "success", "module",  "config",  "thread",  "queue"};
    std::string out;
    out.reserve(size + 128);
    std::uint64_t line = 0;
    while (out.size() < size) {
        out += "2024-05-";
        // The offsets keep the fields at a fixed width: days run from 10 to 29, minutes and
        // seconds from 10 to 59, the bracketed number from 1000 to 9999.
        out += std::to_string(10 + line % 20) + " 12:" + std::to_string(10 + line % 50) + ":" +
               std::to_string(10 + rng.Next() % 50) + " [" + std::to_string(rng.Next() % 9000 + 1000) + "]";
        const int words = 4 + static_cast<int>(rng.Next() % 10);
        for (int w = 0; w < words; ++w) {
            out += ' ';
            // 15 is the number of entries in kWords; change the two together.
            out += kWords[rng.Next() % 15];
        }
        out += " id=" + std::to_string(rng.Next() % 1000000) + "\n";
        ++line;
    }
    // The loop stops after the line that reaches size, so the surplus is cut off here and the last
    // line may end in the middle.
    out.resize(size);
    return out;
}

// Unlike TextFile, the result is not cut to size: it ends after a whole item and the closing tag,
// so it is somewhat longer than asked but stays well-formed.
std::string XmlFile(std::size_t size, Random& rng) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalog>\n";
    std::uint64_t item = 0;
    while (out.size() < size) {
        out += "  <item id=\"" + std::to_string(item++) + "\" price=\"" + std::to_string(rng.Next() % 10000) +
               "\">\n    <name>Part " + std::to_string(rng.Next() % 100000) +
               "</name>\n    <stock warehouse=\"" + std::to_string(rng.Next() % 40) + "\">" +
               std::to_string(rng.Next() % 500) + "</stock>\n  </item>\n";
    }
    out += "</catalog>\n";
    return out;
}

// Fills whole 8-byte words only; a remainder stays zero. A size of 20 gives 16 random bytes and 4
// zero bytes. Such data hardly compresses, which sets it apart from the text and XML files.
std::string RandomFile(std::size_t size, Random& rng) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng.Next();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// About 120 MiB of libraries, 70 MiB of text, 50 of XML, 50 of random bytes and 2000 tiny
// files; every size divided by `scale` (10 for --quick).
bool MakeCorpus(const fs::path& dir, int scale, std::vector<fs::path>& files) {
    Random rng{0x9E3779B97F4A7C15ull};
    fs::create_directories(dir);

    std::vector<fs::path> libraries;
    std::error_code ec;
    // With the error code a machine that lacks this folder gives an empty walk, and the corpus is
    // made without libraries instead of failing.
    for (const auto& entry : fs::directory_iterator("/usr/lib/x86_64-linux-gnu", ec)) {
        const std::string name = entry.path().filename().string();
        // is_regular_file follows links, so the separate symlink test is what keeps a library from
        // being copied again under each of its link names.
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec) && name.find(".so") != std::string::npos &&
            entry.file_size(ec) <= 16 * kMiB) {
            libraries.push_back(entry.path());
        }
    }
    // Directory order is arbitrary; sorting makes the budget below pick the same libraries each
    // time from the same folder.
    std::sort(libraries.begin(), libraries.end());
    std::uint64_t copied = 0;
    for (const auto& library : libraries) {
        // The budget is checked before a copy, so the total can pass it by up to one library, at
        // most 16 MiB. With scale 10 the budget is 12 MiB.
        if (copied >= 120 * kMiB / scale) break;
        const fs::path target = dir / ("bin_" + library.filename().string());
        if (!fs::copy_file(library, target, fs::copy_options::overwrite_existing, ec)) continue;
        copied += fs::file_size(target, ec);
        files.push_back(target);
    }

    const auto add = [&](const std::string& name, const std::string& content) {
        const fs::path path = dir / name;
        files.push_back(path);
        return WriteAll(path, content);
    };
    for (int i = 0; i < 14; ++i) {
        // The factor runs from 1 to 7 twice, in steps of 1.25 MiB: files of 1.25 to 8.75 MiB, 35
        // MiB for each run of seven and 70 MiB in all. Multiplying before dividing keeps the
        // quarter from being lost.
        if (!add("log_" + std::to_string(i) + ".txt", TextFile((1 + i % 7) * 5 * kMiB / 4 / scale, rng))) {
            return false;
        }
    }
    for (int i = 0; i < 10; ++i) {
        if (!add("data_" + std::to_string(i) + ".xml", XmlFile((2 + i % 5) * 5 * kMiB / 4 / scale, rng))) {
            return false;
        }
    }
    for (int i = 0; i < 10; ++i) {
        if (!add("blob_" + std::to_string(i) + ".bin", RandomFile((2 + i % 5) * 5 * kMiB / 4 / scale, rng))) {
            return false;
        }
    }
    // Sizes run from 0 to 511 bytes, so empty files can occur. Here the cost of opening and
    // closing an archive outweighs that of compressing.
    for (int i = 0; i < 2000 / scale; ++i) {
        if (!add("tiny_" + std::to_string(i) + ".cfg", TextFile(rng.Next() % 512, rng))) return false;
    }
    return true;
}

// Wall and thread CPU seconds; CPU time is what stays comparable on a loaded machine.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

// Counts the calling thread only, and not the time it waits for the disk. Work handed to another
// thread would be missing from the figure.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Adds to timing instead of setting it, so one Timing gathers a whole round. The CPU clock is read
// inside the wall clock's span at both ends.
template <typename Work>
bool Timed(Timing& timing, Work&& work) {
    const auto wallStart = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    const bool ok = work();
    timing.cpu += ThreadCpuSeconds() - cpuStart;
    timing.wall += std::chrono::duration<double>(Clock::now() - wallStart).count();
    return ok;
}

// zlib alone: the same reads, checksum and deflate settings, output discarded.
bool BareZlib(const fs::path& file, unsigned char* in, unsigned char* out, std::uint64_t& deflated) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib's header and trailer, the form a
    // zip entry holds. The zeroed z makes zlib use its default allocator.
    deflateInit2(&z, 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sets the limits of the match search outright, in place of those the level brought. It has to
    // follow deflateInit2, which would set them again from the level.
    deflateTune(&z, 32, 128, 258, 1024);
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
        const ssize_t got = ::read(fd, in, kBuffer);
        if (got < 0) ok = false;
        // The end of the file shows only as a read of 0 bytes, so the stream is finished by a last
        // pass without input. A failed read takes the same way out, with ok already false.
        const int flush = got <= 0 ? Z_FINISH : Z_NO_FLUSH;
        if (got > 0) crc = crc32(crc, in, static_cast<uInt>(got));
        z.next_in = in;
        z.avail_in = got > 0 ? static_cast<uInt>(got) : 0;
        int rc;
        // A full output buffer may mean that more is pending, so deflate is called again until it
        // leaves room; by then it has also taken in all of the input, and the buffer can be reused
        // for the next read.
        do {
            z.next_out = out;
            z.avail_out = static_cast<uInt>(kBuffer);
            rc = deflate(&z, flush);
            deflated += kBuffer - z.avail_out;
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) {
            ok = ok && rc == Z_STREAM_END;
            break;
        }
    }
    deflateEnd(&z);
    ::close(fd);
    return ok && crc != 0x12345678;  // uses the checksum so that it is computed
}

// Close runs even when AddFile failed, because it stands first in the condition. The entry gets
// the bare file name, without its folder.
bool Pack(const fs::path& file, const fs::path& archive) {
    auto writer = ZipWriter::Create(archive.string());
    if (!writer) return false;
    const bool added = writer->AddFile(file.filename().string(), file.string()) == ZipWriter::kOk;
    return writer->Close() == ZipWriter::kOk && added;
}

// The high-water mark of this process image alone; ru_maxrss would also count what the
// parent had resident when it spawned us.
long HighWaterKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        // Other lines do not match and leave kib untouched, so a status without this entry gives
        // -1.
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(status);
    return kib;
}

// Runs in the process that RunRssChild spawns and reports through its exit status: 0 only when
// both calls returned 0 and the peak stayed under 32768 KiB. The first reading is taken before the
// writer exists, to show what the process itself costs.
int RssChild(const char* source, const char* archive) {
    const long before = HighWaterKiB();
    const auto start = Clock::now();
    auto writer = ZipWriter::Create(archive);
    if (!writer) return 1;
    const std::uint32_t added = writer->AddFile(fs::path(source).filename().string(), source);
    const std::uint32_t closed = writer->Close();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("  packed in %.1f s, result %#x/%#x\n", seconds, added, closed);
    std::printf("  peak RSS of the packing process: %ld KiB (%ld KiB before packing; target < 32768 KiB)\n",
                HighWaterKiB(), before);
    std::fflush(stdout);
    return added == 0 && closed == 0 && HighWaterKiB() < 32 * 1024 ? 0 : 1;
}

// A 1 GiB source: generated text and random bytes at the front, the rest a hole.
bool MakeLargeSource(const fs::path& path) {
    Random rng{42};
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    // Eight blocks of 4 MiB, text on even turns and random bytes on odd ones, make the 32 MiB at
    // the front.
    for (int i = 0; i < 8 && ok; ++i) {
        const std::string block = i % 2 ? RandomFile(4 * kMiB, rng) : TextFile(4 * kMiB, rng);
        ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
    }
    ok = std::fclose(f) == 0 && ok;
    // Extending the closed file to 1 GiB leaves a hole that reads as zeros, so writing the source
    // stays quick. It must come after fclose, which flushes the blocks.
    return ok && ::truncate(path.c_str(), static_cast<off_t>(1024 * kMiB)) == 0;
}

bool RunRssChild(const fs::path& source, const fs::path& archive, long& childMaxRssKiB) {
    // The link names the running program whatever argv[0] or the current folder is.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // The arguments are named strings because argv needs writable pointers that stay valid during
    // the spawn.
    std::string a0 = "bench_packaging", a1 = "--rss-child", a2 = source.string(), a3 = archive.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    rusage usage{};
    // wait4 returns the usage of this one child. Its ru_maxrss is only passed on for printing; the
    // verdict is the exit status, and a child killed by a signal counts as failed.
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    childMaxRssKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before the options are parsed, so that the child creates no folder or corpus of its
    // own.
    if (argc == 4 && std::strcmp(argv[1], "--rss-child") == 0) return RssChild(argv[2], argv[3]);

    bool quick = false;
    int rounds = 2;
    fs::path dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            quick = true;
        } else if (arg == "--rounds" && i + 1 < argc) {
            // atoi gives 0 for text that is no number; raising it to 1 ensures a measured round,
            // without which the rates and the ratio would divide by zero.
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--rounds N] [--dir DIR]\n", argv[0]);
            return 2;
        }
    }
    // Only a folder made here is removed at the end; one given with --dir keeps its corpus.
    const bool ownDir = dir.empty();
    if (ownDir) {
        std::string pattern = (fs::temp_directory_path() / "bench_packaging.XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
    }
    const fs::path corpusDir = dir / "corpus";
    const fs::path outDir = dir / "out";
    fs::create_directories(outDir);

    // First, while this process is still small: a spawned child starts with our counters.
    std::printf("1 GiB source (32 MiB generated, the rest a hole), packed in a child process:\n");
    // The child writes to the same stdout. Without the flush, a redirected heading could appear
    // after the child's lines.
    std::fflush(stdout);
    const fs::path large = dir / "large_1gib.bin";
    long childMaxRss = 0;
    // No child is started when the source cannot be written. A failure here does not stop the
    // comparison below, but ok stays false and the exit status becomes 1.
    bool ok = MakeLargeSource(large) && RunRssChild(large, outDir / "large.zip", childMaxRss);
    if (!ok) std::fprintf(stderr, "the 1 GiB case failed or passed the memory target\n");
    std::printf("  ru_maxrss reported for the child: %ld KiB\n", childMaxRss);
    std::error_code removeError;
    fs::remove(large, removeError);
    fs::remove(outDir / "large.zip", removeError);

    std::vector<fs::path> files;
    std::printf("generating %s corpus in %s\n", quick ? "quick" : "full", corpusDir.c_str());
    if (!MakeCorpus(corpusDir, quick ? 10 : 1, files)) {
        std::fprintf(stderr, "cannot write the corpus\n");
        if (ownDir) fs::remove_all(dir, removeError);
        return 1;
    }
    std::uint64_t corpusBytes = 0;
    std::error_code sizeError;
    for (const auto& file : files) corpusBytes += fs::file_size(file, sizeError);

    const auto in = std::make_unique_for_overwrite<unsigned char[]>(kBuffer);
    const auto out = std::make_unique_for_overwrite<unsigned char[]>(kBuffer);
    std::uint64_t deflated = 0;
    // This untimed pass is also the only one that adds to deflated; the timed passes count into a
    // throwaway, so the total covers the corpus once, whatever the number of rounds. The call
    // stands before ok, so an earlier failure does not skip files.
    for (const auto& file : files) ok = BareZlib(file, in.get(), out.get(), deflated) && ok;  // warms the cache

    // File by file, alternating which side goes first, so that other load on the machine
    // falls on both sides alike.
    Timing bare, zip;
    std::uint64_t archiveBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        Timing roundBare, roundZip;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const fs::path archive = outDir / (files[i].stem().string() + ".zip");
            const auto runBare = [&] {
                std::uint64_t ignored = 0;
                return Timed(roundBare, [&] { return BareZlib(files[i], in.get(), out.get(), ignored); });
            };
            const auto runZip = [&] { return Timed(roundZip, [&] { return Pack(files[i], archive); }); };
            // In round 0 file 0 starts with zlib and file 1 with ZipWriter; in round 1 they swap.
            // An even number of rounds gives each file both orders equally often.
            if ((i + static_cast<std::size_t>(round)) % 2 == 0) {
                ok = runBare() && ok;
                ok = runZip() && ok;
            } else {
                ok = runZip() && ok;
                ok = runBare() && ok;
            }
            if (round == 0) archiveBytes += fs::file_size(archive, sizeError);
            // Removed at once because stems can collide: bin_libx.so.1 and bin_libx.so.2 both pack
            // to bin_libx.so.zip. It also limits the disk space to one archive.
            fs::remove(archive, sizeError);
        }
        std::printf("  round %d: bare zlib %.2f s wall / %.2f s CPU, ZipWriter %.2f s wall / %.2f s CPU\n",
                    round + 1, roundBare.wall, roundBare.cpu, roundZip.wall, roundZip.cpu);
        bare.wall += roundBare.wall;
        bare.cpu += roundBare.cpu;
        zip.wall += roundZip.wall;
        zip.cpu += roundZip.cpu;
    }
    const double mb = static_cast<double>(corpusBytes) / 1e6;
    std::printf("corpus: %zu files, %.1f MB; raw deflate %.1f MB, archives %.1f MB\n", files.size(), mb,
                static_cast<double>(deflated) / 1e6, static_cast<double>(archiveBytes) / 1e6);
    // The times are sums over the rounds, so the corpus size is multiplied by rounds to give the
    // rate.
    std::printf("bare zlib level 8 + crc32: %.2f s wall, %.2f s CPU (%.1f MB/s wall)\n", bare.wall, bare.cpu,
                mb * rounds / bare.wall);
    std::printf("ZipWriter:                 %.2f s wall, %.2f s CPU (%.1f MB/s wall)\n", zip.wall, zip.cpu,
                mb * rounds / zip.wall);
    // A ratio of the summed times, so long-running files weigh more than tiny ones: 10.5 s against
    // 10 s gives 1.05 and passes, 11.5 s gives 1.15 and fails. Only the wall ratio decides the
    // exit status; the CPU ratio is just printed.
    const double ratio = zip.wall / bare.wall;
    std::printf("ratio ZipWriter / bare: %.3f wall (target <= 1.10), %.3f CPU\n", ratio, zip.cpu / bare.cpu);

    std::error_code ec;
    if (ownDir) fs::remove_all(dir, ec);
    if (!ok) std::fprintf(stderr, "some files failed to pack\n");
    return ok && ratio <= 1.10 ? 0 : 1;
}
