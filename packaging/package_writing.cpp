// Writing the output: each piece, in its turn, through the assembler, with the checks that
// what goes out is what was checked or read.

#include "package_job.h"

#include <algorithm>
#include <mutex>

#include <zlib.h>

#include "causes.h"
#include "deflate_engine.h"

namespace ferrowind::zip {

// Commit calls this without m_mutex, but m_writing admits one thread at a time, so m_out,
// m_current and the counts need no lock, and Fail can take it.
bool PackageJob::WritePiece(Piece& piece) {
    ZipCause cause;
    bool ok = true;
    switch (piece.origin) {
    case Origin::Copy: ok = WriteCopy(piece, cause); break;
    case Origin::Memory:
        m_current = piece.entry;
        // Sizes and CRC are final before the header is written, so it needs no rewrite. BeginEntry
        // records the header's position in the entry, so EndEntry must get the same object.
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
    // A member in three blocks is counted and reported once, at its last block, when m_current
    // holds its full size.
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

bool PackageJob::WriteCopy(Piece& piece, ZipCause& cause) {
    m_current = piece.entry;
    if (!m_out.BeginEntry(piece.entry, cause)) return false;
    // An entry without data gets an empty buffer and skips the loop; its header is still written
    // and the entry listed.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyBufferSize, piece.entry.compressedSize)));
    std::uint64_t left = piece.entry.compressedSize;
    std::uint64_t at = piece.copyOffset;
    std::uint32_t crc = 0;
    while (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        platform::SysError error;
        const auto got = piece.copyFile->ReadAt(buffer.data(), want, at, &error);
        // No value means the read failed; zero bytes means the file ended while the directory
        // still promised data.
        if (!got || *got == 0) {
            Fail(ZipWriter::kOpenFailed, got ? Cause(ZipCauseKind::SourceEndedEarly, {}, piece.copyFile->Path())
                                             : Cause(ZipCauseKind::SourceNotRead, {}, piece.copyFile->Path(),
                                                     error.message));
            cause = {};
            return false;
        }
        // Taken over the compressed bytes as copied, unlike the entry's own CRC, which is of the
        // inflated data.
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
        // Set under the same lock as the failure; Run then lists this member among the damaged
        // entries.
        m_changed = piece.member;
        FailLocked(ZipWriter::kOpenFailed, Cause(ZipCauseKind::SourceChangedWhileCopied, {}, m_earlier->path));
        cause = {};
        return false;
    }
    return m_out.EndEntry(piece.entry, false, cause);
}

// The entry's totals build up in m_current from block to block, though different threads may write
// them; this relies on Commit's strict order.
bool PackageJob::WriteBlock(Piece& piece, ZipCause& cause) {
    if (piece.first) {
        m_current = piece.entry;
        m_current.fields.crc = 0;
        if (!m_out.BeginEntry(m_current, cause)) return false;
    }
    if (!m_out.WriteData(piece.data.data(), piece.data.size(), cause)) return false;
    // Joins the CRCs without the source bytes. For blocks of 100 and 40 bytes, the first step
    // gives the CRC of 100 bytes and the second that of all 140. The length must be that of the
    // source bytes, not the deflated ones.
    m_current.fields.crc = static_cast<std::uint32_t>(
        crc32_combine(m_current.fields.crc, piece.crc, static_cast<z_off_t>(piece.read)));
    m_current.compressedSize += piece.data.size();
    m_current.uncompressedSize += piece.read;
    // The header went out before sizes and CRC were known, so the last block has it rewritten.
    return !piece.last || m_out.EndEntry(m_current, true, cause);
}

bool PackageJob::WriteStored(Piece& piece, ZipCause& cause) {
    m_current = piece.entry;
    if (!m_out.BeginEntry(m_current, cause)) return false;
    BlockSource& b = *piece.blocks;
    DataResult data;
    std::vector<unsigned char> buffer(kCopyBufferSize);
    for (;;) {
        platform::SysError error;
        const auto got = b.source.file->Read(buffer.data(), buffer.size(), &error);
        // A failed read holds no value and does not equal 0, so it goes on to Account and is not
        // mistaken for the end.
        if (got == 0) break;
        if (!Account(got, error, buffer.data(), b.path, data)) {
            Fail(data.code, data.cause);
            cause = {};
            return false;
        }
        if (!m_out.WriteData(buffer.data(), *got, cause)) return false;
    }
    ZipCause changed;
    // Checked before EndEntry, so a source that changed while it was read fails the job before its
    // entry is listed.
    if (const auto code = CheckUnchanged(b.source, data.read, b.path, changed); code != ZipWriter::kOk) {
        Fail(code, changed);
        return false;
    }
    m_current.fields.crc = data.crc;
    // Stored data is not compressed, so both sizes are the bytes read.
    m_current.compressedSize = data.read;
    m_current.uncompressedSize = data.read;
    return m_out.EndEntry(m_current, true, cause);
}

}  // namespace ferrowind::zip
