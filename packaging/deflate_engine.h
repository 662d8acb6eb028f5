#pragma once

// The deflate engine: a file as one raw deflate stream, or a large file's blocks deflated
// apart and joined into one stream, by zlib or libdeflate, with the compressors' state and
// buffers kept in a pool.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <zlib.h>

#include "file.h"
#include "zip_source.h"
#include "zip_writer.h"

struct libdeflate_compressor;

namespace ferrowind::zip {

// The history a block is primed with: deflate's whole window.
constexpr std::size_t kWindowSize = 32 * 1024;

class Deflater {
public:
    Deflater() = default;
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Ready for a new entry: set up on first use, reset afterwards (a reset stream
    // deflates exactly as a new one). zlib's code.
    int Start();
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_initialised = false;
};

// A raw inflate stream, set up on first use and reset afterwards.
class Inflater {
public:
    Inflater() = default;
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    int Start();
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_initialised = false;
};

struct LibdeflateFree {
    void operator()(libdeflate_compressor* compressor) const noexcept;
};
using LibdeflateCompressor = std::unique_ptr<libdeflate_compressor, LibdeflateFree>;

// Deflate state and buffers, kept from one entry to the next: set up anew for each file
// they cost more than packing a small one (fresh pages, and the allocator handing them back
// to the kernel in between, with a TLB flush on every core).
struct DeflateScratch {
    using Buffer = std::unique_ptr<unsigned char[]>;
    DeflateScratch();
    Deflater deflater;
    Buffer in;
    Buffer out;
    // A block with the window before it, and its output; sized on first use for a block.
    std::vector<unsigned char> blockIn;
    std::vector<unsigned char> blockOut;
    // libdeflate's compressors, one per level, made on first use; a whole file and its output.
    LibdeflateCompressor fast;
    LibdeflateCompressor smallest;
    std::vector<unsigned char> wholeIn;
    std::vector<unsigned char> wholeOut;
    // Finds where a libdeflate block ends, to join the next one to it.
    Inflater inflater;
};

// Scratch not in use, for whichever thread packs next; the pool holds as many as were ever
// in use at once. A pool rather than one per thread: a thread-local object with a destructor
// is not safe when its thread ends under every C++ run time (mingw-w64's may free its storage
// before the destructor runs, which then writes into freed memory).
class ScratchPool {
public:
    std::unique_ptr<DeflateScratch> Take();
    void Give(std::unique_ptr<DeflateScratch> scratch) noexcept;

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<DeflateScratch>> m_free;
};

ScratchPool& SharedScratchPool();

// Runs `work` with a scratch of its own for the time of the call; a sink that packs another
// archive from inside a write gets another one.
template <class Work>
auto WithScratch(Work&& work) {
    struct Lease {
        std::unique_ptr<DeflateScratch> scratch = SharedScratchPool().Take();
        ~Lease() { SharedScratchPool().Give(std::move(scratch)); }
    } lease;
    return work(*lease.scratch);
}

ZipCause ZlibFailure(const char* what, int rc, const z_stream& stream);

// Hands deflated bytes on; false, with the cause set, when they could not be written.
using DeflatedOutput = std::function<bool(const void* data, std::size_t size, ZipCause& cause)>;

// Deflates the rest of `source` (at `path`) as one stream into `output`, with zlib.
DataResult DeflateStream(platform::File& source, const std::string& path, DeflateScratch& scratch,
                         const DeflatedOutput& output);

// The same with `compression`'s engine. libdeflate takes a whole buffer: the file is read
// whole, up to kBlockThreshold bytes (what a file gains past that while it is read is left
// out, as a large file's blocks leave out what it gains).
DataResult DeflateFile(platform::File& source, const std::string& path, Compression compression,
                       DeflateScratch& scratch, const DeflatedOutput& output);

// Whether a block is primed with the window before it: zlib's blocks are, libdeflate's
// cannot be.
constexpr bool PrimesBlocks(Compression compression) { return compression == Compression::Standard; }

// Deflates `size` bytes at `scratch.blockIn[dictionary]`, primed with the `dictionary` bytes
// before them (none unless PrimesBlocks), into `scratch.blockOut`: the stream's end when
// `last`, else a run that the next block continues. The bytes made, or nothing with `cause` set.
std::optional<std::size_t> DeflateBlock(DeflateScratch& scratch, std::size_t dictionary,
                                        std::size_t size, bool last, ZipCause& cause,
                                        Compression compression = Compression::Standard);

// scratch.blockIn and blockOut sized for a block of `blockSize` bytes and its window.
void SizeBlockBuffers(DeflateScratch& scratch, std::size_t blockSize);

}  // namespace ferrowind::zip
