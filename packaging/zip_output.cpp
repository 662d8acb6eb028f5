// The archive file: buffered writes, rewrites of the local header, and the close that
// counts as part of the write.

#include "zip_output.h"

#include <cstring>

#include "causes.h"
#include "zip_writer.h"

namespace ferrowind::zip {
namespace {

// Gathers small writes in memory, hands them to the file in larger runs, and lets bytes already
// written be patched. m_flushed counts the bytes passed to the file and m_used those still in the
// buffer, so their sum is the archive's length so far. Open must succeed before writing, as the
// flush uses m_file unchecked, and Close comes last.
constexpr std::size_t kCapacity = 2 * ZipWriter::kStreamBufferSize;

}  // namespace

FileOutput::FileOutput(std::string path, bool onlyNew)
    : m_path(std::move(path)), m_onlyNew(onlyNew), m_buffer(std::make_unique_for_overwrite<char[]>(kCapacity)) {}

bool FileOutput::Open() {
    platform::SysError error;
    m_file = m_onlyNew ? platform::File::CreateNew(m_path, &error) : platform::File::Create(m_path, &error);
    return m_file || Fail(ZipCauseKind::ArchiveNotCreated, error.message);
}

bool FileOutput::Write(const void* data, std::size_t size) {
    // Large blocks skip the copy, but only behind everything buffered before them.
    if (size >= kCapacity / 2) return Flush() && WriteAll(static_cast<const char*>(data), size);
    // After a flush the block surely fits, being smaller than half the buffer.
    if (size > kCapacity - m_used && !Flush()) return false;
    std::memcpy(m_buffer.get() + m_used, data, size);
    m_used += size;
    return true;
}

bool FileOutput::Rewrite(std::uint64_t offset, const void* data, std::size_t size) {
    const std::uint64_t end = m_flushed + m_used;
    if (offset > end || size > end - offset)
        return Fail(ZipCauseKind::ArchiveNotRewritten);
    // The range lies wholly in the buffer, so patching memory is enough.
    if (offset >= m_flushed) {
        std::memcpy(m_buffer.get() + (offset - m_flushed), data, size);
        return true;
    }
    // A range across the boundary is first brought wholly into the file: with 100 bytes flushed,
    // 20 bytes at 90 end at 110, past it.
    if (offset + size > m_flushed && !Flush()) return false;
    platform::SysError error;
    return m_file->WriteAt(data, size, offset, &error) || Fail(ZipCauseKind::ArchiveNotWritten, error.message);
}

bool FileOutput::Close() {
    if (!m_file) return Fail(ZipCauseKind::ArchiveClosedTwice);
    const bool flushed = Flush();
    platform::SysError error;
    // The file is closed even when the flush failed, and the flush's cause is then the one kept.
    const bool closed = m_file->Close(&error);
    m_file.reset();
    if (!closed && flushed) return Fail(ZipCauseKind::ArchiveNotClosed, error.message);
    return flushed;
}

bool FileOutput::Fail(ZipCauseKind kind, const std::string& why) {
    m_error = Cause(kind, m_path, {}, why);
    return false;
}

bool FileOutput::Flush() {
    const std::size_t used = m_used;
    m_used = 0;
    return WriteAll(m_buffer.get(), used);
}

bool FileOutput::WriteAll(const char* p, std::size_t size) {
    platform::SysError error;
    if (!m_file->Write(p, size, &error)) return Fail(ZipCauseKind::ArchiveNotWritten, error.message);
    // Counted only after success, as Rewrite uses this to tell file from buffer.
    m_flushed += size;
    return true;
}

}  // namespace ferrowind::zip
