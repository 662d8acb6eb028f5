// The full package: members taken in order by a pool of threads, each turned into a piece of
// output (a raw copy from an archive, data deflated in memory, or a block of a large file),
// and the pieces written in order by whichever thread holds the next one.

#include "full_package.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include <zlib.h>

#include "causes.h"
#include "deflate_engine.h"
#include "entry_name.h"
#include "file.h"
#include "package_assembler.h"
#include "zip_directory.h"
#include "zip_output.h"
#include "zip_source.h"

namespace ferrowind {
using namespace zip;

namespace {

constexpr std::size_t kCopyBufferSize = ZipWriter::kStreamBufferSize;
// Data made ahead of the piece the output waits for; past this, threads take no new work
// but the piece that is due, so memory stays flat whatever one piece takes to write.
constexpr std::uint64_t kMaxWaitingBytes = 8u << 20;
constexpr std::size_t kMaxWaitingPieces = 256;
// A deflated entry this close to 4 GiB might come out larger than a 32-bit size holds; its
// local header gets the ZIP64 sizes up front, as it cannot grow once written.
constexpr std::uint64_t kZip64Reserve = 64u << 20;
// An earlier package's entry data up to this size is kept in memory from its check to its
// write; a larger one is read again when written, and must then be the bytes checked.
constexpr std::uint64_t kMaxKeptEarlierData = ZipWriter::kBlockSize;

std::uint64_t FileSize(const platform::File& file) {
    const auto st = file.Stat();
    return st ? st->size : 0;
}


// The earlier package's entries by name; the first of a name counts.
struct EarlierPackage {
    std::string path;
    std::optional<platform::File> file;
    std::uint64_t size = 0;
    std::unordered_map<std::string, ZipDirectoryEntry> byName;
};

// Not reusable (missing, altered, not an archive at all) is no failure: its entries are
// only a short cut, so the members are packed from their sources instead.
std::shared_ptr<EarlierPackage> OpenEarlierPackage(const std::string& path) {
    auto earlier = std::make_shared<EarlierPackage>();
    if (path.empty()) return earlier;
    earlier->path = path;
    earlier->file = platform::File::OpenRead(path);
    if (!earlier->file) return earlier;
    earlier->size = FileSize(*earlier->file);
    ZipDirectory dir = ReadZipDirectory(ReaderOf(*earlier->file), earlier->size);
    for (auto& e : dir.entries) earlier->byName.emplace(e.name, std::move(e));
    return earlier;
}

// Whether an entry's data is what its record says, checked as the data goes by: inflated
// (stored: as it is) to the recorded size and CRC, the deflate stream ending with the data.
// A package's central directory can be intact where its data is not.
class EntryDataCheck {
public:
    // `dataCrc`: also the CRC-32 of the data as fed, for a copy that reads it again.
    EntryDataCheck(const ZipDirectoryEntry& entry, bool dataCrc) : m_entry(entry), m_wantDataCrc(dataCrc) {
        if (entry.method == kMethodDeflated) {
            // Only memory can be short here: the window size is valid.
            if (inflateInit2(&m_z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
            m_inflating = true;
            m_out.resize(kCopyBufferSize);
        } else {
            m_bad = entry.method != kMethodStored;
        }
    }
    ~EntryDataCheck() {
        if (m_inflating) inflateEnd(&m_z);
    }
    EntryDataCheck(const EntryDataCheck&) = delete;
    EntryDataCheck& operator=(const EntryDataCheck&) = delete;

    // The next bytes of the data, at most kCopyBufferSize.
    void Feed(const unsigned char* data, std::size_t size) {
        if (m_wantDataCrc) m_dataCrc = static_cast<std::uint32_t>(crc32(m_dataCrc, data, static_cast<uInt>(size)));
        if (m_bad) return;
        if (!m_inflating) {
            Count(data, size);
            return;
        }
        if (m_ended) {
            m_bad = size > 0;  // bytes past the end of the stream
            return;
        }
        m_z.next_in = const_cast<Bytef*>(data);  // zlib only reads it
        m_z.avail_in = static_cast<uInt>(size);
        while (!m_bad && !m_ended) {
            // Room for one byte past the recorded size at most: data that inflates far past it
            // is known to be wrong without making the rest.
            const std::uint64_t left = m_entry.uncompressedSize - m_size;
            const auto room = static_cast<uInt>(left >= m_out.size() ? m_out.size() : left + 1);
            m_z.next_out = m_out.data();
            m_z.avail_out = room;
            const int status = inflate(&m_z, Z_NO_FLUSH);
            Count(m_out.data(), room - m_z.avail_out);
            if (status == Z_STREAM_END) {
                m_ended = true;
                m_bad = m_bad || m_z.avail_in > 0;
            } else if (status == Z_MEM_ERROR) {
                throw std::bad_alloc();
            } else if (status == Z_BUF_ERROR) {
                break;  // every byte taken and every output given: it wants more data
            } else if (status != Z_OK) {
                m_bad = true;
            } else if (m_z.avail_in == 0 && m_z.avail_out > 0) {
                break;
            }
        }
    }

    bool Sound() const {
        return !m_bad && (!m_inflating || m_ended) && m_size == m_entry.uncompressedSize && m_crc == m_entry.crc;
    }
    // The CRC-32 of the data itself, as fed (when asked for).
    std::uint32_t DataCrc() const { return m_dataCrc; }

private:
    void Count(const unsigned char* data, std::size_t size) {
        m_crc = static_cast<std::uint32_t>(crc32(m_crc, data, static_cast<uInt>(size)));
        m_size += size;
        m_bad = m_bad || m_size > m_entry.uncompressedSize;  // no need to inflate the rest
    }

    const ZipDirectoryEntry& m_entry;
    const bool m_wantDataCrc;
    z_stream m_z{};
    bool m_inflating = false;
    bool m_ended = false;
    bool m_bad = false;
    std::vector<unsigned char> m_out;
    std::uint32_t m_crc = 0;
    std::uint64_t m_size = 0;
    std::uint32_t m_dataCrc = 0;
};

// A large member deflated in blocks, which threads take in order.
struct BlockSource {
    Source source;
    std::string path;
    std::uint64_t blockCount = 0;
    std::uint64_t nextBlock = 0;
    std::uint64_t read = 0;  // source bytes taken so far
    bool ended = false;
    std::vector<unsigned char> window;
};

enum class Origin { Copy, Memory, Block, StoredSource };

// One piece of output: a whole member, or one block of a large one.
struct Piece {
    std::size_t member = 0;
    std::uint64_t block = 0;
    bool first = true;  // begins the member's entry
    bool last = true;   // ends it
    Origin origin = Origin::Memory;
    WideEntry entry;  // on the first piece; final on the last (but for Block and StoredSource)
    // Copy: the bytes at [copyOffset, +entry.compressedSize) of copyFile; from the earlier
    // package, their CRC-32 when they were checked.
    std::shared_ptr<const platform::File> copyFile;
    std::uint64_t copyOffset = 0;
    std::uint32_t copyCrc = 0;
    // Memory and Block: the data; Block: the CRC and length of the source bytes it holds.
    std::vector<unsigned char> data;
    std::uint32_t crc = 0;
    std::uint64_t read = 0;
    std::shared_ptr<BlockSource> blocks;  // Block and StoredSource
    enum class From { Archive, EarlierPackage, Source } from = From::Source;

    std::uint64_t Weight() const { return data.size(); }
};

using Key = std::pair<std::size_t, std::uint64_t>;  // member, block

class PackageJob {
public:
    PackageJob(const std::vector<PackageMember>& members, const PackageOptions& options, ZipSink sink,
               std::string archive, const PackageProgress& progress)
        : m_members(members), m_options(options), m_out(std::move(sink), std::move(archive)), m_progress(progress) {}

    PackageResult Run() {
        m_earlier = OpenEarlierPackage(m_options.strEarlierPackage);
        const unsigned wanted = m_options.nJobs ? m_options.nJobs : std::max(1u, std::thread::hardware_concurrency());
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
        if (m_result.code == ZipWriter::kOk) {
            ZipCause cause;
            if (!m_out.Close(cause)) Fail(ZipWriter::kWriteFailed, cause);
            m_result.zip64 = m_out.Zip64();
        } else {
            ZipCause ignored;  // the package is abandoned; its first failure is what counts
            m_out.Close(ignored);
        }
        if (m_changed) m_damaged.push_back(*m_changed);
        std::sort(m_damaged.begin(), m_damaged.end());
        m_damaged.erase(std::unique(m_damaged.begin(), m_damaged.end()), m_damaged.end());
        for (const std::size_t member : m_damaged) m_result.damagedEntries.push_back(m_members[member].strName);
        return m_result;
    }

    // The earlier package changed between an entry's check and its copy, which failed the job.
    bool EarlierChanged() const { return m_changed.has_value(); }

private:
    void Guarded() {
        try {
            Work();
        } catch (const std::bad_alloc&) {
            Fail(ZipWriter::kWriteFailed, Cause(ZipCauseKind::OutOfMemory));
        }
    }

    void Fail(std::uint32_t code, const ZipCause& cause) {
        std::lock_guard lock(m_mutex);
        FailLocked(code, cause);
    }

    bool Failed() const { return m_result.code != ZipWriter::kOk; }

    SourceCheck CheckOf(const PackageMember& member) const { return {member.listed, m_options.examineSource}; }

    // Takes the next piece of work and makes it, until none is left.
    void Work() {
        for (;;) {
            std::optional<Piece> piece;
            std::size_t member = 0;
            {
                std::unique_lock lock(m_mutex);
                for (;;) {
                    if (Failed()) return;
                    const bool room = m_waitingBytes < kMaxWaitingBytes && m_waiting.size() < kMaxWaitingPieces;
                    if (m_blocks && !m_blocks->ended && (room || Key{m_blockMember, m_blocks->nextBlock} == m_due)) {
                        piece = TakeBlock();  // read here, under the lock, so blocks are read in order
                        break;
                    }
                    if (m_nextMember < m_members.size() && !m_blocks && (room || Key{m_nextMember, 0} == m_due)) {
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
                --m_making;
                m_turn.notify_all();
            }
            if (!piece) return;  // failed
            Commit(std::move(*piece));
        }
    }

    std::optional<Piece> MakePiece(std::size_t index) {
        const PackageMember& member = m_members[index];
        Piece piece;
        piece.member = index;
        ZipCause cause;
        std::string name;
        if (ConvertName(member.strName, m_options.strCodepage, name, cause) != ZipWriter::kOk) {
            Fail(ZipWriter::kBadArgument, cause);
            return std::nullopt;
        }
        if (!member.strArchivePath.empty() && FromArchive(member, name, piece)) return piece;

        auto blocks = std::make_shared<BlockSource>();
        Source& source = blocks->source;
        if (const auto code = OpenSource(member.strSourcePath, source, cause, CheckOf(member)); code != ZipWriter::kOk) {
            Fail(code, cause);
            return std::nullopt;
        }
        WideEntry& entry = piece.entry;
        entry.fields.name = name;
        SetTimesAndAttributes(entry.fields, source);
        const bool stored = IsStoredName(name);
        entry.fields.method = stored ? kMethodStored : kMethodDeflated;
        entry.fields.flags = stored ? 0 : kFlagMaximumCompression;
        switch (FromEarlierPackage(member, source, piece)) {
        case Reuse::Taken: return piece;
        case Reuse::Failed: return std::nullopt;
        case Reuse::NotTaken: break;
        }

        piece.from = Piece::From::Source;
        blocks->path = member.strSourcePath;
        if (stored) {
            // Copied as it is read, at its turn: nothing to gain from reading it twice.
            piece.origin = Origin::StoredSource;
            piece.blocks = std::move(blocks);
            return piece;
        }
        if (source.size >= ZipWriter::kBlockThreshold) {
            entry.zip64Sizes = source.size >= kMax32 - kZip64Reserve;
            blocks->blockCount = (source.size + ZipWriter::kBlockSize - 1) / ZipWriter::kBlockSize;
            std::unique_lock lock(m_mutex);
            // Blocks of one large member at a time: a later one waits until every block of
            // the earlier one is taken.
            m_turn.wait(lock, [this] { return !m_blocks || Failed(); });
            if (Failed()) return std::nullopt;
            m_blocks = blocks;
            m_blockMember = index;
            m_blockEntry = entry;
            auto first = TakeBlock();
            m_turn.notify_all();
            return first;
        }
        piece.origin = Origin::Memory;
        const DataResult data = WithScratch([&](DeflateScratch& scratch) {
            return DeflateFile(*source.file, member.strSourcePath, m_options.compression, scratch,
                               [&piece](const void* bytes, std::size_t size, ZipCause&) {
                                   const auto* p = static_cast<const unsigned char*>(bytes);
                                   piece.data.insert(piece.data.end(), p, p + size);
                                   return true;
                               });
        });
        if (data.code != ZipWriter::kOk) {
            Fail(data.code, data.cause);
            return std::nullopt;
        }
        if (const auto code = CheckUnchanged(source, data.read, member.strSourcePath, cause); code != ZipWriter::kOk) {
            Fail(code, cause);
            return std::nullopt;
        }
        entry.fields.crc = data.crc;
        entry.compressedSize = data.written;
        entry.uncompressedSize = data.read;
        return piece;
    }

    // This run's archive of the member: its headers' fields and its data, copied as they
    // are. False when the archive is not as this run wrote it (then the source serves). Its
    // data is not inflated again as an earlier package's is: this process wrote it moments
    // ago, into a folder the run has just cleared, so it is not a file kept between runs that
    // something else could have damaged; a fault in it would be the writer's own.
    bool FromArchive(const PackageMember& member, const std::string& name, Piece& piece) {
        auto file = platform::File::OpenRead(member.strArchivePath);
        if (!file) return false;
        const std::uint64_t size = FileSize(*file);
        const ReadAt read = ReaderOf(*file);
        const ZipDirectory dir = ReadZipDirectory(read, size);
        if (dir.problem.kind != ZipProblemKind::None || dir.entries.size() != 1 || dir.entries[0].name != name) return false;
        const ZipDirectoryEntry& e = dir.entries[0];
        ZipProblem problem;
        const auto data = LocateEntryData(read, size, e, problem);
        // The extended timestamp carries the three times the entry keeps.
        const std::string& x = data ? data->localExtra : std::string();
        if (!data || x.size() != kLocalExtraSize || x.compare(0, 5, "\x55\x54\x0D\x00\x07", 5) != 0) return false;
        const auto get32 = [&x](std::size_t at) {
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(x[at + i])) << (8 * i);
            return v;
        };
        WideEntry& entry = piece.entry;
        entry.fields.name = name;
        entry.fields.flags = e.flags;
        entry.fields.method = e.method;
        entry.fields.dosTime = e.dosTime;
        entry.fields.dosDate = e.dosDate;
        entry.fields.crc = e.crc;
        entry.fields.externalAttributes = e.externalAttributes;
        entry.fields.mtime = get32(5);
        entry.fields.atime = get32(9);
        entry.fields.ctime = get32(13);
        entry.compressedSize = e.compressedSize;
        entry.uncompressedSize = e.uncompressedSize;
        piece.origin = Origin::Copy;
        piece.from = Piece::From::Archive;
        piece.copyOffset = data->offset;
        piece.copyFile = std::make_shared<const platform::File>(std::move(*file));
        return true;
    }

    enum class Reuse { Taken, NotTaken, Failed };

    // The earlier package's entry of the same name, taken when it holds this source as it is
    // now: the same size, DOS time, method and flags, and the CRC of the source's bytes; and
    // its data inflates to that CRC. The CRC costs a read of the file and the check an
    // inflate, each a small part of deflating it. A damaged entry is noted and packed from
    // the source.
    Reuse FromEarlierPackage(const PackageMember& member, Source& source, Piece& piece) {
        const auto it = m_earlier->byName.find(piece.entry.fields.name);
        if (it == m_earlier->byName.end()) return Reuse::NotTaken;
        const ZipDirectoryEntry& e = it->second;
        const Entry& f = piece.entry.fields;
        if (e.uncompressedSize != source.size || e.dosTime != f.dosTime || e.dosDate != f.dosDate ||
            e.method != f.method || e.flags != f.flags)
            return Reuse::NotTaken;
        ZipProblem problem;
        const auto data = LocateEntryData(ReaderOf(*m_earlier->file), m_earlier->size, e, problem);
        if (!data) return Reuse::NotTaken;
        if (member.sourceCrc) {
            if (*member.sourceCrc != e.crc) return Reuse::NotTaken;  // nothing read yet
        } else {
            DataResult crc;
            std::vector<unsigned char> buffer(kCopyBufferSize);
            for (;;) {
                platform::SysError error;
                const auto got = source.file->Read(buffer.data(), buffer.size(), &error);
                if (got == 0) break;
                if (!Account(got, error, buffer.data(), member.strSourcePath, crc)) {
                    Fail(crc.code, crc.cause);
                    return Reuse::Failed;
                }
            }
            if (crc.read != e.uncompressedSize || crc.crc != e.crc) return Rewind(member, source);
            ZipCause cause;
            if (const auto code = CheckUnchanged(source, crc.read, member.strSourcePath, cause); code != ZipWriter::kOk) {
                Fail(code, cause);
                return Reuse::Failed;
            }
        }

        const bool keep = e.compressedSize <= kMaxKeptEarlierData;
        std::uint32_t dataCrc = 0;
        if (!EarlierDataSound(e, data->offset, keep ? &piece.data : nullptr, dataCrc)) {
            piece.data.clear();
            {
                std::lock_guard lock(m_mutex);
                m_damaged.push_back(piece.member);
            }
            return Rewind(member, source);
        }
        piece.entry.fields.crc = e.crc;
        piece.entry.compressedSize = e.compressedSize;
        piece.entry.uncompressedSize = e.uncompressedSize;
        piece.from = Piece::From::EarlierPackage;
        if (keep) {
            piece.origin = Origin::Memory;  // written as checked
            return Reuse::Taken;
        }
        piece.origin = Origin::Copy;
        piece.copyOffset = data->offset;
        piece.copyCrc = dataCrc;
        piece.copyFile = std::shared_ptr<const platform::File>(m_earlier, &*m_earlier->file);
        return Reuse::Taken;
    }

    // Packed from the source after all: back to its start.
    Reuse Rewind(const PackageMember& member, Source& source) {
        source.file.reset();
        ZipCause cause;
        Source reopened;
        if (const auto code = OpenSource(member.strSourcePath, reopened, cause, CheckOf(member)); code != ZipWriter::kOk) {
            Fail(code, cause);
            return Reuse::Failed;
        }
        source.file = std::move(reopened.file);
        source.size = reopened.size;
        return Reuse::NotTaken;
    }

    // Reads the earlier entry's data at `offset` through an EntryDataCheck, into `kept` when
    // given; false when it cannot be read or is not what the record says. `dataCrc`: the
    // CRC-32 of the data read, when not kept.
    bool EarlierDataSound(const ZipDirectoryEntry& e, std::uint64_t offset, std::vector<unsigned char>* kept,
                          std::uint32_t& dataCrc) {
        EntryDataCheck check(e, kept == nullptr);
        std::vector<unsigned char> buffer;
        if (kept)
            kept->resize(static_cast<std::size_t>(e.compressedSize));
        else
            buffer.resize(kCopyBufferSize);
        const platform::File& file = *m_earlier->file;
        for (std::uint64_t done = 0; done < e.compressedSize;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(e.compressedSize - done, kCopyBufferSize));
            unsigned char* at = kept ? kept->data() + done : buffer.data();
            const auto got = file.ReadAt(at, want, offset + done);
            if (!got || *got == 0) return false;  // unreadable counts as damaged: packed from the source
            check.Feed(at, *got);
            done += *got;
        }
        dataCrc = check.DataCrc();
        return check.Sound();
    }

    // The next block of the large member; called with m_mutex held.
    std::optional<Piece> TakeBlock() {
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
        if (!piece.last && PrimesBlocks(m_options.compression)) b.window.assign(data + got - kWindowSize, data + got);
        if (piece.last) m_blocks.reset();
        piece.crc = static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(got)));
        piece.read = got;
        piece.data = std::move(in);  // the block and its window; deflated outside the lock
        piece.copyOffset = dictionary;
        return piece;
    }

    void FailLocked(std::uint32_t code, const ZipCause& cause) {
        if (m_result.code == ZipWriter::kOk) {
            m_result.code = code;
            m_result.cause = cause;
        }
        m_waiting.clear();
        m_waitingBytes = 0;
        m_turn.notify_all();
    }

    // Deflates a block piece taken under the lock.
    bool DeflateTaken(Piece& piece) {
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

    // Hands the piece over for writing; the thread that holds the due piece writes it and
    // every waiting one that follows.
    void Commit(Piece piece) {
        if (piece.origin == Origin::Block && !DeflateTaken(piece)) return;
        std::unique_lock lock(m_mutex);
        if (Failed()) return;
        m_waitingBytes += piece.Weight();
        const Key key{piece.member, piece.block};
        m_waiting.emplace(key, std::move(piece));
        if (m_writing) return;
        m_writing = true;
        while (!Failed() && !m_waiting.empty() && m_waiting.begin()->first == m_due) {
            Piece next = std::move(m_waiting.begin()->second);
            m_waiting.erase(m_waiting.begin());
            m_waitingBytes -= next.Weight();
            m_turn.notify_all();  // room again for work ahead
            lock.unlock();
            const bool ok = WritePiece(next);
            lock.lock();
            if (!ok) break;
            m_due = next.last ? Key{next.member + 1, 0} : Key{next.member, next.block + 1};
        }
        m_writing = false;
        m_turn.notify_all();
    }

    bool WritePiece(Piece& piece) {
        ZipCause cause;
        bool ok = true;
        switch (piece.origin) {
        case Origin::Copy: ok = WriteCopy(piece, cause); break;
        case Origin::Memory:
            m_current = piece.entry;
            ok = m_out.BeginEntry(piece.entry, cause) && m_out.WriteData(piece.data.data(), piece.data.size(), cause) &&
                 m_out.EndEntry(piece.entry, false, cause);
            break;
        case Origin::Block: ok = WriteBlock(piece, cause); break;
        case Origin::StoredSource: ok = WriteStored(piece, cause); break;
        }
        if (!ok) {
            // A failed write leaves the cause; a failed read has recorded its own.
            if (cause.kind != ZipCauseKind::None) Fail(ZipWriter::kWriteFailed, cause);
            return false;
        }
        if (piece.last) {
            switch (piece.from) {
            case Piece::From::Archive: ++m_result.counts.nFromArchives; break;
            case Piece::From::EarlierPackage: ++m_result.counts.nFromEarlierPackage; break;
            case Piece::From::Source: ++m_result.counts.nFromSources; break;
            }
            if (m_progress) m_progress(m_current.uncompressedSize);
        }
        return true;
    }

    bool WriteCopy(Piece& piece, ZipCause& cause) {
        m_current = piece.entry;
        if (!m_out.BeginEntry(piece.entry, cause)) return false;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBufferSize, piece.entry.compressedSize)));
        std::uint64_t left = piece.entry.compressedSize;
        std::uint64_t at = piece.copyOffset;
        std::uint32_t crc = 0;
        while (left > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
            platform::SysError error;
            const auto got = piece.copyFile->ReadAt(buffer.data(), want, at, &error);
            if (!got || *got == 0) {
                Fail(ZipWriter::kOpenFailed, got ? Cause(ZipCauseKind::SourceEndedEarly, {}, piece.copyFile->Path())
                                                 : Cause(ZipCauseKind::SourceNotRead, {}, piece.copyFile->Path(),
                                                         error.message));
                cause = {};
                return false;
            }
            if (piece.from == Piece::From::EarlierPackage)
                crc = static_cast<std::uint32_t>(crc32(crc, buffer.data(), static_cast<uInt>(*got)));
            if (!m_out.WriteData(buffer.data(), *got, cause)) return false;
            left -= *got;
            at += *got;
        }
        if (piece.from == Piece::From::EarlierPackage && crc != piece.copyCrc) {
            // The earlier package changed since the entry was checked: what went out is not
            // what was checked, and cannot be taken back, so this package is abandoned.
            std::lock_guard lock(m_mutex);
            m_changed = piece.member;
            FailLocked(ZipWriter::kOpenFailed, Cause(ZipCauseKind::SourceChangedWhileCopied, {}, m_earlier->path));
            cause = {};
            return false;
        }
        return m_out.EndEntry(piece.entry, false, cause);
    }

    bool WriteBlock(Piece& piece, ZipCause& cause) {
        if (piece.first) {
            m_current = piece.entry;
            m_current.fields.crc = 0;
            if (!m_out.BeginEntry(m_current, cause)) return false;
        }
        if (!m_out.WriteData(piece.data.data(), piece.data.size(), cause)) return false;
        m_current.fields.crc = static_cast<std::uint32_t>(
            crc32_combine(m_current.fields.crc, piece.crc, static_cast<z_off_t>(piece.read)));
        m_current.compressedSize += piece.data.size();
        m_current.uncompressedSize += piece.read;
        return !piece.last || m_out.EndEntry(m_current, true, cause);
    }

    bool WriteStored(Piece& piece, ZipCause& cause) {
        m_current = piece.entry;
        if (!m_out.BeginEntry(m_current, cause)) return false;
        BlockSource& b = *piece.blocks;
        DataResult data;
        std::vector<unsigned char> buffer(kCopyBufferSize);
        for (;;) {
            platform::SysError error;
            const auto got = b.source.file->Read(buffer.data(), buffer.size(), &error);
            if (got == 0) break;
            if (!Account(got, error, buffer.data(), b.path, data)) {
                Fail(data.code, data.cause);
                cause = {};
                return false;
            }
            if (!m_out.WriteData(buffer.data(), *got, cause)) return false;
        }
        ZipCause changed;
        if (const auto code = CheckUnchanged(b.source, data.read, b.path, changed); code != ZipWriter::kOk) {
            Fail(code, changed);
            return false;
        }
        m_current.fields.crc = data.crc;
        m_current.compressedSize = data.read;
        m_current.uncompressedSize = data.read;
        return m_out.EndEntry(m_current, true, cause);
    }

    const std::vector<PackageMember>& m_members;
    const PackageOptions& m_options;
    PackageAssembler m_out;
    const PackageProgress& m_progress;
    std::shared_ptr<EarlierPackage> m_earlier;

    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::size_t m_nextMember = 0;
    unsigned m_making = 0;  // members taken whose first piece is still being made
    std::shared_ptr<BlockSource> m_blocks;  // the large member whose blocks are being taken
    std::size_t m_blockMember = 0;
    WideEntry m_blockEntry;
    std::map<Key, Piece> m_waiting;
    std::uint64_t m_waitingBytes = 0;
    Key m_due{0, 0};
    bool m_writing = false;
    WideEntry m_current;  // the entry being written; only the writing thread touches it
    PackageResult m_result;
    std::vector<std::size_t> m_damaged;      // members whose earlier entry failed its check
    std::optional<std::size_t> m_changed;    // the member whose earlier entry changed under its copy
};

// Makes the output of one attempt: nothing, with the cause when there is one, when no
// output can be had.
using NextSink = std::function<std::optional<ZipSink>(ZipCause& cause)>;

// Runs the job on the output `next` gives; when the earlier package changed under a copy,
// once more without it on a second output, or the failure stands when there is none; when a
// source changed while it was read, again as it was, twice at most. The members reported to
// `progress` in an earlier attempt are not reported again.
PackageResult Package(const std::vector<PackageMember>& members, const PackageOptions& options,
                      const NextSink& next, const std::string& archive, const PackageProgress& progress) {
    PackageOptions attempt = options;
    std::optional<PackageResult> abandoned;
    std::size_t reported = 0;
    unsigned sourceReads = 1;  // reads of every source so far, the one about to begin counted
    for (;;) {
        ZipCause cause;
        std::optional<ZipSink> sink = next(cause);
        if (!sink) {
            if (abandoned && cause.kind == ZipCauseKind::None) return *abandoned;
            PackageResult result;
            result.code = ZipWriter::kOpenFailed;
            result.cause = cause.kind != ZipCauseKind::None ? cause : Cause(ZipCauseKind::OutputIncomplete);
            if (abandoned) result.damagedEntries = abandoned->damagedEntries;
            return result;
        }
        std::size_t skip = reported;
        PackageProgress counted;
        if (progress) {
            counted = [&](std::uint64_t bytes) {
                if (skip > 0) {
                    --skip;
                    return;
                }
                ++reported;
                progress(bytes);
            };
        }
        PackageJob job(members, attempt, std::move(*sink), archive, counted);
        PackageResult result = job.Run();
        if (abandoned) result.damagedEntries = abandoned->damagedEntries;
        if (result.cause.kind == ZipCauseKind::SourceChanged && sourceReads < kSourceReads) {
            ++sourceReads;
            abandoned = std::move(result);
            continue;
        }
        if (!job.EarlierChanged() || attempt.strEarlierPackage.empty()) return result;
        attempt.strEarlierPackage.clear();
        abandoned = std::move(result);
    }
}

bool Usable(const ZipSink& sink) { return sink.write && sink.rewrite && sink.close; }

PackageResult OutOfMemory() {
    PackageResult result;
    result.code = ZipWriter::kWriteFailed;
    result.cause = Cause(ZipCauseKind::OutOfMemory);
    return result;
}

}  // namespace

PackageResult WriteFullPackage(const std::vector<PackageMember>& members, const PackageOptions& options,
                               const std::function<std::optional<ZipSink>()>& sinks, const PackageProgress& progress) {
    try {
        return Package(
            members, options,
            [&sinks](ZipCause& cause) -> std::optional<ZipSink> {
                std::optional<ZipSink> sink = sinks();
                if (sink && !Usable(*sink)) {
                    cause = Cause(ZipCauseKind::OutputIncomplete);
                    return std::nullopt;
                }
                return sink;
            },
            {}, progress);
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

PackageResult WriteFullPackage(const std::vector<PackageMember>& members, const PackageOptions& options,
                               ZipSink sink, const PackageProgress& progress) {
    try {
        if (!Usable(sink)) {
            PackageResult result;
            result.code = ZipWriter::kOpenFailed;
            result.cause = Cause(ZipCauseKind::OutputIncomplete);
            return result;
        }
        std::optional<ZipSink> first(std::move(sink));
        return Package(
            members, options,
            [&first](ZipCause&) {
                std::optional<ZipSink> next = std::move(first);
                first.reset();
                return next;
            },
            {}, progress);
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

PackageResult WriteFullPackage(const std::vector<PackageMember>& members, const PackageOptions& options,
                               const std::string& path, const PackageProgress& progress) {
    try {
        // A second attempt writes the file again from its start: the first one's file, ours,
        // goes, and a new one is created, never opened through whatever has the name.
        std::shared_ptr<FileOutput> file;
        PackageResult result = Package(
            members, options,
            [&file, &path](ZipCause& cause) -> std::optional<ZipSink> {
                if (file) {
                    file.reset();
                    platform::RemoveFile(path);  // a failure shows as the creation's below
                }
                file = std::make_shared<FileOutput>(path, true);
                if (!file->Open()) {
                    cause = file->Error();
                    return std::nullopt;
                }
                ZipSink sink;
                sink.write = [file](const void* data, std::size_t size) { return file->Write(data, size); };
                sink.rewrite = [file](std::uint64_t offset, const void* data, std::size_t size) {
                    return file->Rewrite(offset, data, size);
                };
                sink.close = [file] { return file->Close(); };
                return sink;
            },
            path, progress);
        // The file's own account says what the system refused.
        const bool output = result.cause.kind == ZipCauseKind::ArchiveNotWritten ||
                            result.cause.kind == ZipCauseKind::ArchiveNotClosed;
        if (output && file && file->Error().kind != ZipCauseKind::None) result.cause = file->Error();
        return result;
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    }
}

}  // namespace ferrowind
