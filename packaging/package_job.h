#pragma once

// One attempt at a full package: members taken in order by a pool of threads, each made
// into pieces, and the pieces written in order by whichever thread holds the next one.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "earlier_package.h"
#include "full_package.h"
#include "package_assembler.h"
#include "package_pieces.h"
#include "zip_source.h"

namespace ferrowind::zip {

// Writes the members into `sink` once; not to be run again.
class PackageJob {
public:
    PackageJob(const std::vector<PackageMember>& members, const PackageOptions& options, ZipSink sink,
               std::string archive, const PackageProgress& progress)
        : m_members(members), m_options(options), m_out(std::move(sink), std::move(archive)), m_progress(progress) {}

    // Writes every member and closes the output; the first failure is the result's.
    PackageResult Run();

    // The earlier package changed between an entry's check and its copy, which failed the job.
    bool EarlierChanged() const { return m_changed.has_value(); }

private:
    enum class Reuse { Taken, NotTaken, Failed };

    // Scheduling: the pool's work, blocks taken in order, pieces handed over for writing.
    void Guarded();
    void Fail(std::uint32_t code, const ZipCause& cause);
    void FailLocked(std::uint32_t code, const ZipCause& cause);
    bool Failed() const { return m_result.code != ZipWriter::kOk; }
    // Takes the next piece of work and makes it, until none is left.
    void Work();
    // The next block of the large member; called with m_mutex held.
    std::optional<Piece> TakeBlock();
    // Deflates a block piece taken under the lock.
    bool DeflateTaken(Piece& piece);
    // Hands the piece over for writing; the thread that holds the due piece writes it and
    // every waiting one that follows.
    void Commit(Piece piece);

    // Making a member's first piece from the data already made wherever there is some.
    SourceCheck CheckOf(const PackageMember& member) const { return {member.listed, m_options.examineSource}; }
    std::optional<Piece> MakePiece(std::size_t index);
    // This run's archive of the member: its headers' fields and its data, copied as they
    // are. False when the archive is not as this run wrote it (then the source serves).
    bool FromArchive(const PackageMember& member, const std::string& name, Piece& piece);
    // The earlier package's entry of the same name, taken when it holds this source as it is
    // now: the same size, DOS time, method and flags, and the CRC of the source's bytes; and
    // its data inflates to that CRC. A damaged entry is noted and packed from the source.
    Reuse FromEarlierPackage(const PackageMember& member, Source& source, Piece& piece);
    // Packed from the source after all: back to its start.
    Reuse Rewind(const PackageMember& member, Source& source);

    // Writing the output, by the thread whose turn it is.
    bool WritePiece(Piece& piece);
    bool WriteCopy(Piece& piece, ZipCause& cause);
    bool WriteBlock(Piece& piece, ZipCause& cause);
    bool WriteStored(Piece& piece, ZipCause& cause);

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
    std::map<PieceKey, Piece> m_waiting;
    std::uint64_t m_waitingBytes = 0;
    PieceKey m_due{0, 0};
    bool m_writing = false;
    WideEntry m_current;  // the entry being written; only the writing thread touches it
    PackageResult m_result;
    std::vector<std::size_t> m_damaged;      // members whose earlier entry failed its check
    std::optional<std::size_t> m_changed;    // the member whose earlier entry changed under its copy
};

}  // namespace ferrowind::zip
