// The full package's records: written in order, the local header rewritten in place when
// its sizes were not known, and ZIP64 end records when a classic field would overflow.

#include "package_assembler.h"

#include "causes.h"

namespace ferrowind::zip {
namespace {

// A classic field holding all ones means "see the ZIP64 record" to readers, so the
// largest value a classic field may carry is one less.
constexpr std::uint64_t kMaxClassicEntries = 0xFFFE;

}  // namespace

PackageAssembler::PackageAssembler(ZipSink sink, std::string archive)
    : m_sink(std::move(sink)), m_archive(std::move(archive)) {}

bool PackageAssembler::Call(bool ok, ZipCause& cause) {
    if (!ok) {
        m_broken = true;
        cause = Cause(ZipCauseKind::ArchiveNotWritten, m_archive);
    }
    return ok;
}

bool PackageAssembler::WriteData(const void* data, std::size_t size, ZipCause& cause) {
    if (m_broken) {
        cause = Cause(ZipCauseKind::EarlierWriteFailed, m_archive);
        return false;
    }
    bool ok = false;
    try {
        ok = m_sink.write(data, size);
    } catch (...) {
        ok = false;  // a sink that throws has failed
    }
    if (!Call(ok, cause)) return false;
    m_position += size;
    return true;
}

bool PackageAssembler::Write(const std::vector<std::uint8_t>& bytes, ZipCause& cause) {
    return WriteData(bytes.data(), bytes.size(), cause);
}

bool PackageAssembler::BeginEntry(WideEntry& entry, ZipCause& cause) {
    entry.localHeaderOffset = m_position;
    const std::vector<std::uint8_t> header = WideLocalHeader(entry);
    m_headerSize = header.size();
    return Write(header, cause);
}

bool PackageAssembler::EndEntry(const WideEntry& entry, bool rewrite, ZipCause& cause) {
    if (rewrite) {
        if (m_broken) {
            cause = Cause(ZipCauseKind::EarlierWriteFailed, m_archive);
            return false;
        }
        const std::vector<std::uint8_t> header = WideLocalHeader(entry);
        if (header.size() != m_headerSize) {
            // Sizes past 32 bits that the header written first had no room for.
            m_broken = true;
            cause = Cause(ZipCauseKind::ArchiveTooLarge, m_archive);
            return false;
        }
        bool ok = false;
        try {
            ok = m_sink.rewrite(entry.localHeaderOffset, header.data(), header.size());
        } catch (...) {
            ok = false;
        }
        if (!Call(ok, cause)) return false;
    }
    m_entries.push_back(entry);
    return true;
}

bool PackageAssembler::Close(ZipCause& cause) {
    bool ok = !m_broken;
    if (!ok) cause = Cause(ZipCauseKind::ArchiveIncomplete, m_archive);
    const std::uint64_t directoryOffset = m_position;
    for (const WideEntry& entry : m_entries) {
        if (!ok) break;
        ok = Write(WideCentralHeader(entry), cause);
    }
    if (ok) {
        const std::uint64_t count = m_entries.size();
        const std::uint64_t directorySize = m_position - directoryOffset;
        m_zip64 = count > kMaxClassicEntries || directorySize >= kMax32 || directoryOffset >= kMax32;
        if (m_zip64) {
            const std::uint64_t recordOffset = m_position;
            ok = Write(Zip64EndRecord(count, directorySize, directoryOffset), cause) &&
                 Write(Zip64Locator(recordOffset), cause);
        }
        const auto field = [](std::uint64_t value, std::uint64_t limit) { return value > limit ? limit + 1 : value; };
        ok = ok && Write(EndRecord(static_cast<std::uint16_t>(field(count, kMaxClassicEntries)),
                                   static_cast<std::uint32_t>(field(directorySize, kMax32 - 1)),
                                   static_cast<std::uint32_t>(field(directoryOffset, kMax32 - 1))),
                         cause);
    }
    bool closed = false;
    try {
        closed = m_sink.close();
    } catch (...) {
        closed = false;
    }
    if (!closed && ok) {
        cause = Cause(ZipCauseKind::ArchiveNotClosed, m_archive);
        ok = false;
    }
    return ok;
}

}  // namespace ferrowind::zip
