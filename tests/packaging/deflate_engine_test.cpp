#include "deflate_engine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "zip_test_support.h"

namespace {

using namespace zip_test;
using ferrowind::Compression;
using ferrowind::ZipCause;
namespace zip = ferrowind::zip;

// The raw deflate stream inflated; empty with a failure when it is not one whole stream.
std::string Inflate(const Bytes& stream) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    std::string out;
    char buffer[65536];
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END) << (z.msg ? z.msg : "");
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
    inflateEnd(&z);
    return out;
}

// libdeflate makes whole streams only; blocks joined into one must inflate to their bytes in
// order whichever bit of its last byte each block ends on, and lengths from one byte up,
// text and noise, end on every one of them.
TEST(DeflateEngine, LibdeflateBlocksJoinIntoOneStream) {
    for (const Compression compression : {Compression::Fast, Compression::Smallest}) {
        SCOPED_TRACE(static_cast<int>(compression));
        zip::DeflateScratch scratch;
        Bytes stream;
        std::string expected;
        constexpr std::size_t kBlocks = 64;
        for (std::size_t i = 0; i < kBlocks; ++i) {
            const auto seed = static_cast<std::uint32_t>(i + 1);
            const std::string block =
                i % 3 == 2 ? RandomBytes(1 + i * 37, seed) : Text(2 + i, seed).substr(0, 1 + i * 53);
            zip::SizeBlockBuffers(scratch, block.size());
            std::memcpy(scratch.blockIn.data(), block.data(), block.size());
            ZipCause cause;
            const auto made = zip::DeflateBlock(scratch, 0, block.size(), i + 1 == kBlocks, cause, compression);
            ASSERT_TRUE(made) << ferrowind::ZipCauseText(cause);
            stream.insert(stream.end(), scratch.blockOut.begin(), scratch.blockOut.begin() + *made);
            expected += block;
        }
        EXPECT_EQ(Inflate(stream), expected);
    }
}

}  // namespace
