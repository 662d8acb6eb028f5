// The deflate engine: raw deflate at the updater's settings, or libdeflate's on request, as
// one stream or block by block, on compressor state that is pooled rather than set up for
// every file.

#include "deflate_engine.h"

#include <algorithm>
#include <cstring>

#include <libdeflate.h>

#include "causes.h"
#include "zip_writer.h"

namespace ferrowind::zip {
namespace {

// The updater's settings, which deflateReset puts back to the level's own.
int Tune(z_stream& stream) { return deflateTune(&stream, 32, 128, 258, 1024); }

// Fast: the lowest level whose archives are no larger than zlib's level 8 on a release of
// mixed files. Smallest: libdeflate's highest.
constexpr int kFastLevel = 6;
constexpr int kSmallestLevel = 12;

// An empty stored block's length and its complement: the end of a zlib sync flush.
constexpr unsigned char kEmptyStoredBlock[] = {0x00, 0x00, 0xFF, 0xFF};
// What joining a block to the next may add: a byte for the stored block's header bits, and
// its length.
constexpr std::size_t kJoinBytes = 1 + sizeof kEmptyStoredBlock;

ZipCause LibdeflateFailure(const char* what) {
    ZipCause cause = Cause(ZipCauseKind::CompressorFailed);
    cause.name = what;
    return cause;
}

// Deflates `size` bytes at `in` as one whole stream into `out`, grown to libdeflate's bound
// plus `spare` bytes; the stream's length, or nothing with `cause` set.
std::optional<std::size_t> Libdeflate(DeflateScratch& scratch, Compression compression, const unsigned char* in,
                                      std::size_t size, std::vector<unsigned char>& out, std::size_t spare,
                                      ZipCause& cause) {
    const bool fast = compression == Compression::Fast;
    LibdeflateCompressor& compressor = fast ? scratch.fast : scratch.smallest;
    if (!compressor) compressor.reset(libdeflate_alloc_compressor(fast ? kFastLevel : kSmallestLevel));
    if (!compressor) {
        cause = LibdeflateFailure("libdeflate_alloc_compressor");  // only memory can be short
        return std::nullopt;
    }
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), size) + spare;
    if (out.size() < bound) out.resize(bound);
    if (size == 0) {
        // The shortest empty stream, zlib's: libdeflate makes an empty stored block instead.
        out[0] = 0x03;
        out[1] = 0x00;
        return 2;
    }
    const std::size_t made = libdeflate_deflate_compress(compressor.get(), in, size, out.data(), out.size() - spare);
    if (made == 0) {
        cause = LibdeflateFailure("libdeflate_deflate_compress");
        return std::nullopt;
    }
    return made;
}

ZipCause JoinFailure(const z_stream& z, int rc) {
    ZipCause cause = ZlibFailure("inflate", rc, z);
    if (cause.system.empty()) cause.system = "libdeflate's block does not inflate to its input";
    return cause;
}

// Turns libdeflate's whole stream `out[0, size)` of the `inSize` bytes at `in` into a run the
// next block continues: its last block's final bit cleared, then an empty stored block, which
// ends it on a byte boundary as zlib's sync flush does. libdeflate tells neither where its
// last block starts nor at which bit it ends, so the stream is inflated to find both; the
// inflate proves on the way that it holds `in`. `out` has kJoinBytes to spare.
std::optional<std::size_t> Continued(DeflateScratch& scratch, const unsigned char* in, std::size_t inSize,
                                     std::vector<unsigned char>& out, std::size_t size, ZipCause& cause) {
    Inflater& inflater = scratch.inflater;
    z_stream& z = inflater.stream();
    if (const int rc = inflater.Start(); rc != Z_OK) {
        cause = ZlibFailure("inflateInit2", rc, z);
        return std::nullopt;
    }
    unsigned char* const check = scratch.out.get();
    z.next_in = out.data();
    z.avail_in = static_cast<uInt>(size);
    std::uint64_t lastStart = 0;  // the bit where the block being inflated starts
    std::uint64_t end = 0;
    for (;;) {
        z.next_out = check;
        z.avail_out = static_cast<uInt>(ZipWriter::kStreamBufferSize);
        const std::uint64_t before = z.total_out;
        const int rc = inflate(&z, Z_BLOCK);
        const std::uint64_t made = z.total_out - before;
        if ((rc != Z_OK && rc != Z_STREAM_END) || made > inSize - before ||
            std::memcmp(check, in + before, static_cast<std::size_t>(made)) != 0) {
            cause = JoinFailure(z, rc);
            return std::nullopt;
        }
        if (rc == Z_STREAM_END) break;
        // data_type: the unused bits of the last byte taken, +128 right after a block's end,
        // +64 once the final block's header has been read. The final block's end is taken
        // there, before inflate skips the bits that pad it to a byte.
        const std::uint64_t bit = std::uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 7);
        if (z.data_type & 128) (z.data_type & 64 ? end : lastStart) = bit;
    }
    unsigned char& header = out[static_cast<std::size_t>(lastStart / 8)];
    const auto finalBit = static_cast<unsigned char>(1u << (lastStart % 8));
    if (z.total_in != size || z.total_out != inSize || end <= lastStart || !(header & finalBit)) {
        cause = JoinFailure(z, Z_DATA_ERROR);
        return std::nullopt;
    }
    header &= static_cast<unsigned char>(~finalBit);
    auto bytes = static_cast<std::size_t>((end + 7) / 8);
    const unsigned used = end % 8;
    // The stored block's three header bits, all zero (not final, stored), go into the last
    // byte's free bits when they fit, else into a byte after it.
    if (used != 0) out[bytes - 1] &= static_cast<unsigned char>((1u << used) - 1);
    if (used == 0 || used > 5) out[bytes++] = 0;
    std::memcpy(out.data() + bytes, kEmptyStoredBlock, sizeof kEmptyStoredBlock);
    return bytes + sizeof kEmptyStoredBlock;
}

}  // namespace

void LibdeflateFree::operator()(libdeflate_compressor* compressor) const noexcept {
    libdeflate_free_compressor(compressor);
}

Inflater::~Inflater() {
    if (m_initialised) inflateEnd(&m_stream);
}

int Inflater::Start() {
    if (m_initialised) {
        if (inflateReset(&m_stream) == Z_OK) return Z_OK;
        inflateEnd(&m_stream);
        m_stream = z_stream{};
        m_initialised = false;
    }
    const int rc = inflateInit2(&m_stream, -MAX_WBITS);
    m_initialised = rc == Z_OK;
    return rc;
}

Deflater::~Deflater() {
    if (m_initialised) deflateEnd(&m_stream);
}

int Deflater::Start() {
    if (m_initialised) {
        if (deflateReset(&m_stream) == Z_OK) return Tune(m_stream);
        deflateEnd(&m_stream);  // a stream left broken by a failed entry is set up anew
        m_stream = z_stream{};
        m_initialised = false;
    }
    // Raw deflate: the ZIP headers carry the sizes and CRC that zlib's own wrapper would.
    const int rc = deflateInit2(&m_stream, 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    m_initialised = rc == Z_OK;
    if (m_initialised) Tune(m_stream);
    return rc;
}

DeflateScratch::DeflateScratch()
    : in(std::make_unique_for_overwrite<unsigned char[]>(ZipWriter::kStreamBufferSize)),
      out(std::make_unique_for_overwrite<unsigned char[]>(ZipWriter::kStreamBufferSize)) {}

std::unique_ptr<DeflateScratch> ScratchPool::Take() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_free.empty()) {
            auto scratch = std::move(m_free.back());
            m_free.pop_back();
            return scratch;
        }
    }
    return std::make_unique<DeflateScratch>();
}

void ScratchPool::Give(std::unique_ptr<DeflateScratch> scratch) noexcept {
    std::lock_guard lock(m_mutex);
    try {
        m_free.push_back(std::move(scratch));
    } catch (...) {
        // Out of memory for the list: this scratch is freed instead of kept.
    }
}

ScratchPool& SharedScratchPool() {
    static ScratchPool pool;
    return pool;
}

ZipCause ZlibFailure(const char* what, int rc, const z_stream& stream) {
    ZipCause cause = Cause(ZipCauseKind::CompressorFailed, {}, {}, stream.msg ? stream.msg : "");
    cause.name = what;
    cause.number = rc;
    return cause;
}

DataResult DeflateStream(platform::File& source, const std::string& path, DeflateScratch& scratch,
                         const DeflatedOutput& output) {
    constexpr std::size_t kBufferSize = ZipWriter::kStreamBufferSize;
    DataResult result;
    const int init = scratch.deflater.Start();
    if (init != Z_OK) {
        result.code = ZipWriter::kWriteFailed;
        result.cause = ZlibFailure("deflateInit2", init, scratch.deflater.stream());
        return result;
    }
    z_stream& z = scratch.deflater.stream();
    unsigned char* const in = scratch.in.get();
    unsigned char* const out = scratch.out.get();
    for (;;) {
        platform::SysError error;
        const auto got = source.Read(in, kBufferSize, &error);
        if (got != 0 && !Account(got, error, in, path, result)) return result;
        const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in;
        z.avail_in = static_cast<uInt>(*got);
        int rc;
        do {
            z.next_out = out;
            z.avail_out = static_cast<uInt>(kBufferSize);
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) {
                result.code = ZipWriter::kWriteFailed;
                result.cause = ZlibFailure("deflate", rc, z);
                return result;
            }
            const std::size_t have = kBufferSize - z.avail_out;
            if (have > 0 && !output(out, have, result.cause)) {
                result.code = ZipWriter::kWriteFailed;
                return result;
            }
            result.written += have;
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) {
            if (rc != Z_STREAM_END) {
                result.code = ZipWriter::kWriteFailed;
                result.cause = ZlibFailure("deflate", rc, z);
            }
            return result;
        }
    }
}

DataResult DeflateFile(platform::File& source, const std::string& path, Compression compression,
                       DeflateScratch& scratch, const DeflatedOutput& output) {
    if (compression == Compression::Standard) return DeflateStream(source, path, scratch, output);
    DataResult result;
    std::vector<unsigned char>& in = scratch.wholeIn;
    std::size_t got = 0;
    for (;;) {
        if (got == in.size()) {
            if (in.size() >= ZipWriter::kBlockThreshold) break;  // see DeflateFile's note
            in.resize(std::clamp<std::size_t>(2 * in.size(), ZipWriter::kStreamBufferSize,
                                              static_cast<std::size_t>(ZipWriter::kBlockThreshold)));
        }
        platform::SysError error;
        const auto n = source.Read(in.data() + got, in.size() - got, &error);
        if (n == 0) break;
        if (!Account(n, error, in.data() + got, path, result)) return result;
        got += *n;
    }
    const auto made = Libdeflate(scratch, compression, in.data(), got, scratch.wholeOut, 0, result.cause);
    if (!made) {
        result.code = ZipWriter::kWriteFailed;
        return result;
    }
    if (!output(scratch.wholeOut.data(), *made, result.cause)) {
        result.code = ZipWriter::kWriteFailed;
        return result;
    }
    result.written = *made;
    return result;
}

void SizeBlockBuffers(DeflateScratch& scratch, std::size_t blockSize) {
    // Sync-flushed deflate output of a block fits this in practice; it grows if not.
    const std::size_t outSize = blockSize + blockSize / 8 + 1024;
    if (scratch.blockIn.size() < kWindowSize + blockSize) scratch.blockIn.resize(kWindowSize + blockSize);
    if (scratch.blockOut.size() < outSize) scratch.blockOut.resize(outSize);
}

std::optional<std::size_t> DeflateBlock(DeflateScratch& scratch, std::size_t dictionary,
                                        std::size_t size, bool last, ZipCause& cause, Compression compression) {
    std::vector<unsigned char>& in = scratch.blockIn;
    std::vector<unsigned char>& out = scratch.blockOut;
    if (compression != Compression::Standard) {
        const unsigned char* const data = in.data() + dictionary;
        const auto made = Libdeflate(scratch, compression, data, size, out, last ? 0 : kJoinBytes, cause);
        if (!made || last) return made;
        return Continued(scratch, data, size, out, *made, cause);
    }
    const int init = scratch.deflater.Start();
    z_stream& z = scratch.deflater.stream();
    if (init != Z_OK) {
        cause = ZlibFailure("deflateInit2", init, z);
        return std::nullopt;
    }
    if (dictionary > 0) {
        const int rc = deflateSetDictionary(&z, in.data(), static_cast<uInt>(dictionary));
        if (rc != Z_OK) {
            cause = ZlibFailure("deflateSetDictionary", rc, z);
            return std::nullopt;
        }
    }
    // Every block but the last ends on a byte boundary with an empty stored block, so the
    // next one, deflated on its own, continues the same stream.
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    z.next_in = in.data() + dictionary;
    z.avail_in = static_cast<uInt>(size);
    std::size_t have = 0;
    for (;;) {
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(out.size() - have);
        const int rc = deflate(&z, flush);
        have = out.size() - z.avail_out;
        if (last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_out != 0) break;
        if (rc == Z_STREAM_ERROR || z.avail_out != 0) {
            cause = ZlibFailure("deflate", rc, z);
            return std::nullopt;
        }
        out.resize(out.size() * 2);
    }
    return have;
}

}  // namespace ferrowind::zip
