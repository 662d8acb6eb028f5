// The deflate engine: raw deflate at the updater's settings, as one stream or block by block,
// on zlib state that is pooled rather than set up for every file.

#include "deflate_engine.h"

#include "causes.h"
#include "zip_writer.h"

namespace ferrowind::zip {
namespace {

// The updater's settings, which deflateReset puts back to the level's own.
int Tune(z_stream& stream) { return deflateTune(&stream, 32, 128, 258, 1024); }

}  // namespace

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

void SizeBlockBuffers(DeflateScratch& scratch, std::size_t blockSize) {
    // Sync-flushed deflate output of a block fits this in practice; it grows if not.
    const std::size_t outSize = blockSize + blockSize / 8 + 1024;
    if (scratch.blockIn.size() < kWindowSize + blockSize) scratch.blockIn.resize(kWindowSize + blockSize);
    if (scratch.blockOut.size() < outSize) scratch.blockOut.resize(outSize);
}

std::optional<std::size_t> DeflateBlock(DeflateScratch& scratch, std::size_t dictionary,
                                        std::size_t size, bool last, ZipCause& cause) {
    std::vector<unsigned char>& in = scratch.blockIn;
    std::vector<unsigned char>& out = scratch.blockOut;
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
