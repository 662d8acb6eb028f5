// A member's first piece, from the compressed data already made wherever there is some:
// this run's archive, the earlier package, else the source (whole in memory, stored as it
// is read, or in blocks).

#include "package_job.h"

#include <string>
#include <utility>

#include "causes.h"
#include "deflate_engine.h"
#include "entry_name.h"

namespace ferrowind::zip {

namespace {

// A deflated entry this close to 4 GiB might come out larger than a 32-bit size holds; its
// local header gets the ZIP64 sizes up front, as it cannot grow once written.
constexpr std::uint64_t kZip64Reserve = 64u << 20;
// An earlier package's entry data up to this size is kept in memory from its check to its
// write; a larger one is read again when written, and must then be the bytes checked.
constexpr std::uint64_t kMaxKeptEarlierData = ZipWriter::kBlockSize;

}  // namespace

std::optional<Piece> PackageJob::MakePiece(std::size_t index) {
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

// This run's archive's data is not inflated again as an earlier package's is: this process
// wrote it moments ago, into a folder the run has just cleared, so it is not a file kept
// between runs that something else could have damaged; a fault in it would be the writer's own.
bool PackageJob::FromArchive(const PackageMember& member, const std::string& name, Piece& piece) {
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

// The CRC costs a read of the file and the check an inflate, each a small part of deflating it.
PackageJob::Reuse PackageJob::FromEarlierPackage(const PackageMember& member, Source& source, Piece& piece) {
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
    if (!EarlierDataSound(*m_earlier, e, data->offset, keep ? &piece.data : nullptr, dataCrc)) {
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

PackageJob::Reuse PackageJob::Rewind(const PackageMember& member, Source& source) {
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

}  // namespace ferrowind::zip
