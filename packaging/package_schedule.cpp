// The pool's scheduling: which member or block a thread makes next, how far work may run
// ahead of the output, and which thread writes the pieces that are due.

#include "package_job.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <zlib.h>

#include "causes.h"
#include "deflate_engine.h"

namespace ferrowind::zip {

namespace {

// Data made ahead of the piece the output waits for; past this, threads take no new work
// but the piece that is due, so memory stays flat whatever one piece takes to write.
constexpr std::uint64_t kMaxWaitingBytes = 8u << 20;
// Copied pieces and stored sources hold no data in memory and weigh 0, so the byte limit alone
// would let them queue without bound.
constexpr std::size_t kMaxWaitingPieces = 256;

}  // namespace

PackageResult PackageJob::Run() {
    // Opened before a thread starts, so the pool can read m_earlier without the lock.
    m_earlier = OpenEarlierPackage(m_options.strEarlierPackage);
    const unsigned wanted = m_options.nJobs ? m_options.nJobs : std::max(1u, std::thread::hardware_concurrency());
    // No more threads than members: with 3 members and 8 wanted, 3 run. An empty list still gives
    // 1, which runs on the caller's thread.
    const auto threads = static_cast<unsigned>(std::min<std::size_t>(wanted, std::max<std::size_t>(1, m_members.size())));
    if (threads <= 1) {
        Guarded();
    } else {
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        try {
            for (unsigned t = 0; t < threads; ++t) pool.emplace_back([this] { Guarded(); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones running, or this one, do the rest.
            if (pool.empty()) Guarded();
        }
    }
    // The pool's jthreads joined as their scope closed, so from here on m_result and m_damaged are
    // read without the lock.
    if (m_result.code == ZipWriter::kOk) {
        ZipCause cause;
        if (!m_out.Close(cause)) Fail(ZipWriter::kWriteFailed, cause);
        m_result.zip64 = m_out.Zip64();
    } else {
        ZipCause ignored;  // the package is abandoned; its first failure is what counts
        m_out.Close(ignored);
    }
    if (m_changed) m_damaged.push_back(*m_changed);
    // Threads note damaged entries in whatever order they meet them; sorting brings the names back
    // to member order.
    std::sort(m_damaged.begin(), m_damaged.end());
    m_damaged.erase(std::unique(m_damaged.begin(), m_damaged.end()), m_damaged.end());
    for (const std::size_t member : m_damaged) m_result.damagedEntries.push_back(m_members[member].strName);
    return m_result;
}

// An exception that leaves a thread's function ends the process, so running out of memory becomes
// an ordinary failure here. Unwinding has released m_mutex by then, so Fail can take it.
void PackageJob::Guarded() {
    try {
        Work();
    } catch (const std::bad_alloc&) {
        Fail(ZipWriter::kWriteFailed, Cause(ZipCauseKind::OutOfMemory));
    }
}

// Takes m_mutex, which is not recursive: code that already holds it must call FailLocked instead.
void PackageJob::Fail(std::uint32_t code, const ZipCause& cause) {
    std::lock_guard lock(m_mutex);
    FailLocked(code, cause);
}

void PackageJob::FailLocked(std::uint32_t code, const ZipCause& cause) {
    if (m_result.code == ZipWriter::kOk) {
        m_result.code = code;
        m_result.cause = cause;
    }
    // Nothing more is written after a failure, so the waiting pieces are freed now; the wake-up
    // lets each waiting thread see Failed() and leave.
    m_waiting.clear();
    m_waitingBytes = 0;
    m_turn.notify_all();
}

void PackageJob::Work() {
    for (;;) {
        std::optional<Piece> piece;
        std::size_t member = 0;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (Failed()) return;
                // Tested before work is taken, so it is a threshold and not a hard cap: with 7 MiB
                // waiting there is still room, and the next piece may carry the total past 8 MiB.
                const bool room = m_waitingBytes < kMaxWaitingBytes && m_waiting.size() < kMaxWaitingPieces;
                // The due piece is taken even without room. The waiting data drains only once that
                // piece is written, so refusing it would leave the threads waiting for each other.
                if (m_blocks && !m_blocks->ended && (room || PieceKey{m_blockMember, m_blocks->nextBlock} == m_due)) {
                    piece = TakeBlock();  // read here, under the lock, so blocks are read in order
                    break;
                }
                // No new member is begun while a large one has blocks left, so free threads help
                // with its blocks first.
                if (m_nextMember < m_members.size() && !m_blocks && (room || PieceKey{m_nextMember, 0} == m_due)) {
                    member = m_nextMember++;
                    ++m_making;
                    break;
                }
                // A member still being looked at may yet turn out to have blocks to share.
                if (m_nextMember == m_members.size() && !m_blocks && m_making == 0) return;
                m_turn.wait(lock);
            }
        }
        if (!piece) {
            piece = MakePiece(member);
            std::lock_guard lock(m_mutex);
            // Lowered only after MakePiece has published any m_blocks, so an idle thread sees
            // either a member in the making or its blocks, and does not leave too early.
            --m_making;
            m_turn.notify_all();
        }
        if (!piece) return;  // failed
        Commit(std::move(*piece));
    }
}

std::optional<Piece> PackageJob::TakeBlock() {
    BlockSource& b = *m_blocks;
    Piece piece;
    piece.member = m_blockMember;
    piece.block = b.nextBlock++;
    piece.first = piece.block == 0;
    piece.origin = Origin::Block;
    piece.blocks = m_blocks;
    if (piece.first) piece.entry = m_blockEntry;
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(ZipWriter::kBlockSize, b.source.size - piece.block * ZipWriter::kBlockSize));
    // The window and the new block lie side by side, as the compressor takes them: dictionary
    // first, then the bytes to deflate. The window is empty for the first block.
    std::vector<unsigned char> in(b.window.size() + want);
    std::copy(b.window.begin(), b.window.end(), in.begin());
    unsigned char* data = in.data() + b.window.size();
    std::size_t got = 0;
    while (got < want) {
        platform::SysError error;
        const auto n = b.source.file->Read(data + got, want - got, &error);
        if (!n) {
            m_blocks.reset();
            FailLocked(ZipWriter::kOpenFailed, Cause(ZipCauseKind::SourceNotRead, {}, b.path, error.message));
            return std::nullopt;
        }
        if (*n == 0) break;
        got += *n;
    }
    // With a block size of B and a source of 2B + 10 bytes, blockCount is 3 and block 2 wants 10
    // bytes.
    piece.last = piece.block + 1 == b.blockCount || got < want;  // a shrunk file ends here
    b.ended = piece.last;
    b.read += got;
    if (piece.last) {
        ZipCause cause;
        if (const auto code = CheckUnchanged(b.source, b.read, b.path, cause); code != ZipWriter::kOk) {
            m_blocks.reset();
            FailLocked(code, cause);
            return std::nullopt;
        }
    }
    const std::size_t dictionary = b.window.size();
    // The end of this block becomes the next one's dictionary, so matches can reach back across
    // the border though another thread may deflate it. Blocks must therefore be read in order.
    if (!piece.last && PrimesBlocks(m_options.compression)) b.window.assign(data + got - kWindowSize, data + got);
    if (piece.last) m_blocks.reset();
    // Covers the block's own bytes without the window before them, which the previous block's CRC
    // already counts.
    piece.crc = static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(got)));
    piece.read = got;
    piece.data = std::move(in);  // the block and its window; deflated outside the lock
    // For a Block piece this field carries the dictionary's length to DeflateTaken, not a file
    // offset.
    piece.copyOffset = dictionary;
    return piece;
}

bool PackageJob::DeflateTaken(Piece& piece) {
    const std::size_t dictionary = static_cast<std::size_t>(piece.copyOffset);
    ZipCause cause;
    std::optional<std::vector<unsigned char>> out = WithScratch([&](DeflateScratch& scratch) -> std::optional<std::vector<unsigned char>> {
        SizeBlockBuffers(scratch, ZipWriter::kBlockSize);
        std::copy(piece.data.begin(), piece.data.end(), scratch.blockIn.begin());
        const auto have = DeflateBlock(scratch, dictionary, static_cast<std::size_t>(piece.read), piece.last,
                                       cause, m_options.compression);
        if (!have) return std::nullopt;
        return std::vector<unsigned char>(scratch.blockOut.begin(), scratch.blockOut.begin() + static_cast<std::ptrdiff_t>(*have));
    });
    if (!out) {
        Fail(ZipWriter::kWriteFailed, cause);
        return false;
    }
    piece.data = std::move(*out);
    return true;
}

void PackageJob::Commit(Piece piece) {
    if (piece.origin == Origin::Block && !DeflateTaken(piece)) return;
    std::unique_lock lock(m_mutex);
    if (Failed()) return;
    // Counted after deflating, so the weight is that of the compressed data, and the same amount
    // is taken off when the piece leaves the map.
    m_waitingBytes += piece.Weight();
    const PieceKey key{piece.member, piece.block};
    m_waiting.emplace(key, std::move(piece));
    // The writing thread looks at the map again under the lock before it clears m_writing, so a
    // piece left here is not stranded.
    if (m_writing) return;
    m_writing = true;
    // The map is sorted by key, so only its first piece can be due. With {2,0} due and {3,0}
    // waiting nothing is written; once {2,0} arrives, both go out in turn.
    while (!Failed() && !m_waiting.empty() && m_waiting.begin()->first == m_due) {
        Piece next = std::move(m_waiting.begin()->second);
        m_waiting.erase(m_waiting.begin());
        m_waitingBytes -= next.Weight();
        m_turn.notify_all();  // room again for work ahead
        lock.unlock();
        const bool ok = WritePiece(next);
        lock.lock();
        if (!ok) break;
        // After {4,0} that is not the last comes {4,1}; if {4,1} ends the member, {5,0} is due.
        m_due = next.last ? PieceKey{next.member + 1, 0} : PieceKey{next.member, next.block + 1};
    }
    m_writing = false;
    // The wake-up inside the loop came before m_due moved on; a thread without room learns here
    // that its piece is now the due one.
    m_turn.notify_all();
}

}  // namespace ferrowind::zip
