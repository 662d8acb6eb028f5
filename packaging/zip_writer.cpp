// The ZIP writer: an archive made entry by entry (source opened, local header, data packed
// by one thread or block by block by several, header completed), then its central directory,
// and each call's result and cause kept for the calling thread.

#include "zip_writer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <zlib.h>

#include "archive_time.h"
#include "causes.h"
#include "deflate_engine.h"
#include "entry_name.h"
#include "file.h"
#include "sys.h"
#include "zip_output.h"
#include "zip_records.h"
#include "zip_source.h"

namespace ferrowind {
using namespace zip;

namespace {

constexpr std::size_t kStoredBlockSize = 16384;

// A text kept in place, with no destructor; one past 4 KiB (no usual path comes near) is cut
// at a character boundary.
struct BoundedText {
    static constexpr std::size_t kCapacity = 4096;
    std::array<char, kCapacity> bytes;
    std::size_t size;

    void Assign(const std::string& text) noexcept {
        size = std::min(text.size(), kCapacity);
        while (size < text.size() && size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
            --size;
        std::memcpy(bytes.data(), text.data(), size);
    }
    std::string Text() const { return std::string(bytes.data(), size); }
};

// The latest call's result on this thread. Trivially destructible, so that no thread's end,
// under any C++ run time, has anything to run on it.
struct LastCall {
    std::uint32_t code;
    ZipCauseKind kind;
    std::int64_t number;
    BoundedText archive, path, name, system;
};
static_assert(std::is_trivially_destructible_v<LastCall>);

constinit thread_local LastCall t_last{};

std::uint32_t Report(std::uint32_t code, const ZipCause& cause = {}) noexcept {
    t_last.code = code;
    t_last.kind = cause.kind;
    t_last.number = cause.number;
    t_last.archive.Assign(cause.archive);
    t_last.path.Assign(cause.path);
    t_last.name.Assign(cause.name);
    t_last.system.Assign(cause.system);
    return code;
}

// Blocks compressed ahead of the one the output waits for are held until their turn; past
// this many a thread waits instead, so memory stays flat however long one block takes.
constexpr std::size_t kMaxWaitingBlocks = 8;

struct WaitingBlock {
    std::vector<unsigned char> data;
    std::uint32_t crc = 0;
    std::uint64_t read = 0;
};

// An entry between BeginFile and FinishFile.
struct OpenEntry {
    Entry entry;
    Source source;
    std::string path;
    bool stored = false;
    bool blocks = false;  // deflated in independent blocks

    // Blocks are read in order by whichever thread takes them, each handed the window read
    // before it: the dictionary is then what precedes the block in the entry, even when the
    // file changes while it is read.
    std::mutex readMutex;
    std::uint64_t blockCount = 0;
    std::uint64_t nextBlock = 0;
    bool ended = true;  // nothing left to take; false once the header is written
    std::vector<unsigned char> window;

    // Blocks are written in order, whoever compressed them.
    std::mutex outputMutex;
    std::condition_variable turn;
    std::uint64_t nextToWrite = 0;
    std::map<std::uint64_t, WaitingBlock> waiting;
    std::atomic<bool> failed{false};
    DataResult data;  // what was written so far; the first failure's code and cause
};

// Records the entry's first failure and wakes every thread waiting for its turn.
void FailEntry(OpenEntry& e, std::uint32_t code, const ZipCause& cause) noexcept {
    std::lock_guard lock(e.outputMutex);
    if (!e.failed.exchange(true)) {
        e.data.code = code;
        try {
            e.data.cause = cause;
        } catch (...) {
            // Out of memory for the texts: the kind alone still says what failed.
            e.data.cause = Cause(cause.kind);
        }
    }
    e.waiting.clear();
    e.turn.notify_all();
}

}  // namespace

struct ZipWriter::Impl {
    ZipSink sink;
    std::shared_ptr<FileOutput> file;  // set when the writer made the archive file itself
    std::shared_ptr<FileOutput> copy;  // a second file of the same bytes, when asked for
    std::string codepage;
    Compression compression = Compression::Standard;
    std::string archive;  // the archive's path; empty for a caller's sink
    std::uint64_t position = 0;
    bool broken = false;  // a write failed: what the output holds is unknown
    bool closed = false;
    std::vector<Entry> entries;

    ZipCause Failed(ZipCauseKind kind) const { return Cause(kind, archive); }

    ZipCause SinkError() const {
        if (file && file->Error().kind != ZipCauseKind::None) return file->Error();
        if (copy && copy->Error().kind != ZipCauseKind::None) return copy->Error();
        return Failed(ZipCauseKind::ArchiveNotWritten);
    }

    bool Call(const std::function<bool()>& action, ZipCause& cause) {
        bool ok = false;
        try {
            ok = action();
        } catch (...) {
            ok = false;  // a sink that throws has failed; callers get a code, never an exception
        }
        if (!ok) {
            broken = true;
            cause = SinkError();
        }
        return ok;
    }

    bool Write(const void* data, std::size_t size, ZipCause& cause) {
        if (broken) {
            cause = Failed(ZipCauseKind::EarlierWriteFailed);
            return false;
        }
        // Within 32 bits the archive keeps every offset and compressed size below 0xFFFFFFFF
        // as well: an entry's data follows its header.
        if (size > kMax32 - position) {
            cause = Failed(ZipCauseKind::ArchiveTooLarge);
            return false;
        }
        if (!Call([&] { return sink.write(data, size); }, cause)) return false;
        position += size;
        return true;
    }

    bool Write(const std::vector<std::uint8_t>& bytes, ZipCause& cause) {
        return Write(bytes.data(), bytes.size(), cause);
    }

    DataResult StreamStored(platform::File& source, const std::string& path) {
        DataResult result;
        std::vector<unsigned char> block(kStoredBlockSize);
        for (;;) {
            platform::SysError error;
            const auto got = source.Read(block.data(), block.size(), &error);
            if (got == 0) return result;
            if (!Account(got, error, block.data(), path, result)) return result;
            if (!Write(block.data(), *got, result.cause)) {
                result.code = kWriteFailed;
                return result;
            }
            result.written += *got;
        }
    }

    DataResult StreamDeflated(platform::File& source, const std::string& path) {
        return WithScratch([&](DeflateScratch& scratch) {
            return DeflateFile(source, path, compression, scratch,
                               [&](const void* data, std::size_t size, ZipCause& cause) {
                                   return Write(data, size, cause);
                               });
        });
    }

    std::unique_ptr<OpenEntry> open;

    std::uint32_t BeginFile(const std::string& entryName, const std::string& sourcePath, const SourceCheck& check) {
        if (closed) return Report(kWriteFailed, Failed(ZipCauseKind::WriterClosed));
        if (open) return Report(kWriteFailed, Failed(ZipCauseKind::EntryStillOpen));
        auto e = std::make_unique<OpenEntry>();
        e->data.code = Begin(entryName, sourcePath, check, *e);
        open = std::move(e);
        return Report(open->data.code, open->data.cause);
    }

    std::uint32_t Begin(const std::string& entryName, const std::string& sourcePath, const SourceCheck& check,
                        OpenEntry& e) {
        Entry& entry = e.entry;
        ZipCause& cause = e.data.cause;
        if (const auto code = ConvertName(entryName, codepage, entry.name, cause); code != kOk) return code;
        e.stored = IsStoredName(entry.name);
        entry.method = e.stored ? kMethodStored : kMethodDeflated;

        Source& source = e.source;
        if (const auto code = OpenSource(sourcePath, source, cause, check); code != kOk) return code;
        const std::uint64_t headerSize = kLocalFixedSize + entry.name.size() + kLocalExtraSize;
        if (position + headerSize + (e.stored ? source.size : 0) > kMax32) {
            cause = Cause(ZipCauseKind::SourceOverfillsArchive, archive, sourcePath);
            return kWriteFailed;
        }

        SetTimesAndAttributes(entry, source);
        entry.localHeaderOffset = static_cast<std::uint32_t>(position);

        Entry provisional = entry;
        provisional.flags = kFlagDataDescriptor;
        provisional.compressedSize = e.stored ? static_cast<std::uint32_t>(source.size) : 0;
        provisional.uncompressedSize = static_cast<std::uint32_t>(source.size);
        if (!Write(LocalHeader(provisional), cause)) return kWriteFailed;

        e.path = sourcePath;
        e.blocks = !e.stored && source.size >= kBlockThreshold;
        e.blockCount = (source.size + kBlockSize - 1) / kBlockSize;
        e.ended = false;
        return kOk;
    }

    std::optional<PackedBlock> PackBlock() {
        if (!open) return std::nullopt;
        OpenEntry& e = *open;
        if (e.blocks) {
            return WithScratch([&](DeflateScratch& scratch) { return PackNextBlock(e, scratch); });
        }
        {
            std::lock_guard lock(e.readMutex);
            if (e.ended || e.failed) return std::nullopt;
            e.ended = true;
        }
        DataResult data = e.stored ? StreamStored(*e.source.file, e.path)
                                   : StreamDeflated(*e.source.file, e.path);
        std::lock_guard lock(e.outputMutex);
        if (!e.failed) e.data = std::move(data);
        return PackedBlock{e.data.read, true};
    }

    // Takes the next block of a large entry, compresses it and writes every block whose
    // turn has come.
    std::optional<PackedBlock> PackNextBlock(OpenEntry& e, DeflateScratch& scratch) {
        SizeBlockBuffers(scratch, kBlockSize);
        std::vector<unsigned char>& in = scratch.blockIn;

        std::uint64_t index = 0;
        std::size_t dictionary = 0;
        std::size_t got = 0;
        bool last = false;
        unsigned char* data = nullptr;
        {
            std::lock_guard lock(e.readMutex);
            if (e.ended || e.failed) return std::nullopt;
            index = e.nextBlock++;
            const auto want = static_cast<std::size_t>(
                std::min<std::uint64_t>(kBlockSize, e.source.size - index * kBlockSize));
            last = index + 1 == e.blockCount;
            dictionary = e.window.size();
            if (dictionary > 0) std::memcpy(in.data(), e.window.data(), dictionary);
            data = in.data() + dictionary;
            while (got < want) {
                platform::SysError error;
                const auto n = e.source.file->Read(data + got, want - got, &error);
                if (!n) {
                    // A shortened entry with a matching CRC would pass every check downstream.
                    e.ended = true;
                    FailEntry(e, kOpenFailed, Cause(ZipCauseKind::SourceNotRead, {}, e.path, error.message));
                    return PackedBlock{0, true};
                }
                if (*n == 0) break;
                got += *n;
            }
            if (got < want) last = true;  // the file shrank: what was read is the whole entry
            e.ended = last;
            if (!last && PrimesBlocks(compression)) e.window.assign(data + got - kWindowSize, data + got);
        }
        const auto crc = static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(got)));
        ZipCause cause;
        const auto have = DeflateBlock(scratch, dictionary, got, last, cause, compression);
        if (!have) {
            FailEntry(e, kWriteFailed, cause);
            return PackedBlock{got, true};
        }
        Commit(e, index, scratch.blockOut.data(), *have, crc, got);
        return PackedBlock{got, last};
    }

    // Writes block `index` when its turn has come, and every held block that follows it;
    // holds it otherwise.
    void Commit(OpenEntry& e, std::uint64_t index, const unsigned char* bytes, std::size_t size,
                std::uint32_t crc, std::uint64_t read) {
        std::unique_lock lock(e.outputMutex);
        e.turn.wait(lock, [&] {
            return e.failed || index == e.nextToWrite || e.waiting.size() < kMaxWaitingBlocks;
        });
        if (e.failed) return;
        if (index != e.nextToWrite) {
            e.waiting.emplace(index, WaitingBlock{std::vector<unsigned char>(bytes, bytes + size), crc, read});
            return;
        }
        bool ok = WriteBlock(e, bytes, size, crc, read);
        for (auto it = e.waiting.begin(); ok && it != e.waiting.end() && it->first == e.nextToWrite;
             it = e.waiting.erase(it)) {
            ok = WriteBlock(e, it->second.data.data(), it->second.data.size(), it->second.crc, it->second.read);
        }
        if (!ok) e.waiting.clear();
        e.turn.notify_all();
    }

    bool WriteBlock(OpenEntry& e, const unsigned char* bytes, std::size_t size, std::uint32_t crc,
                    std::uint64_t read) {
        ZipCause cause;
        if (!Write(bytes, size, cause)) {
            e.failed = true;
            e.data.code = kWriteFailed;
            e.data.cause = std::move(cause);
            return false;
        }
        e.data.crc = static_cast<std::uint32_t>(crc32_combine(e.data.crc, crc, static_cast<z_off_t>(read)));
        e.data.read += read;
        e.data.written += size;
        ++e.nextToWrite;
        return true;
    }

    std::uint32_t FinishFile() {
        if (!open) return Report(kWriteFailed, Failed(ZipCauseKind::NoEntryBegun));
        const std::unique_ptr<OpenEntry> e = std::move(open);
        if (e->data.code != kOk) return Report(e->data.code, e->data.cause);
        if (!e->ended || e->nextToWrite != e->nextBlock) {
            return Report(kWriteFailed, Failed(ZipCauseKind::EntryNotFullyPacked));
        }
        {
            ZipCause changed;
            const auto code = CheckUnchanged(e->source, e->data.read, e->path, changed);
            e->source.file.reset();
            if (code != kOk) return Report(code, changed);
        }

        Entry& entry = e->entry;
        entry.flags = e->stored ? 0 : kFlagMaximumCompression;
        entry.crc = e->data.crc;
        entry.compressedSize = static_cast<std::uint32_t>(e->data.written);
        entry.uncompressedSize = static_cast<std::uint32_t>(e->data.read);
        std::vector<std::uint8_t> fixed;
        fixed.reserve(kLocalFixedSize);
        PutLocalFixed(fixed, entry);
        ZipCause cause;
        if (!Call([&] { return sink.rewrite(entry.localHeaderOffset, fixed.data(), fixed.size()); },
                  cause)) {
            return Report(kWriteFailed, cause);
        }
        entries.push_back(std::move(entry));
        return Report(kOk);
    }

    std::uint32_t AddFile(const std::string& entryName, const std::string& sourcePath, const SourceCheck& check) {
        if (const auto code = BeginFile(entryName, sourcePath, check); code != kOk) {
            open.reset();
            return code;
        }
        while (PackBlock()) {
        }
        return FinishFile();
    }

    std::uint32_t Close() {
        if (closed) return Report(kWriteFailed, Failed(ZipCauseKind::WriterClosedTwice));
        closed = true;
        std::uint32_t code = kOk;
        ZipCause cause;
        if (broken) {
            // Offsets into an output of unknown content would describe nothing real.
            code = kWriteFailed;
            cause = Failed(ZipCauseKind::ArchiveIncomplete);
        } else if (entries.size() > 0xFFFF) {
            code = kWriteFailed;
            cause = Cause(ZipCauseKind::TooManyEntries);
        } else {
            const std::uint64_t directoryOffset = position;
            for (const Entry& entry : entries) {
                if (!Write(CentralHeader(entry), cause)) {
                    code = kWriteFailed;
                    break;
                }
            }
            if (code == kOk &&
                !Write(EndRecord(static_cast<std::uint16_t>(entries.size()),
                                 static_cast<std::uint32_t>(position - directoryOffset),
                                 static_cast<std::uint32_t>(directoryOffset)),
                       cause)) {
                code = kWriteFailed;
            }
        }
        ZipCause closeCause;
        if (!Call([&] { return sink.close(); }, closeCause) && code == kOk) {
            code = kWriteFailed;
            cause = std::move(closeCause);
        }
        return Report(code, cause);
    }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

std::optional<ZipWriter::EntryTotals> ZipWriter::LastEntry() const {
    if (m_impl->entries.empty()) return std::nullopt;
    const Entry& entry = m_impl->entries.back();
    return EntryTotals{entry.crc, entry.uncompressedSize};
}

std::uint64_t ZipWriter::BytesWritten() const { return m_impl->position; }

ZipWriter::~ZipWriter() {
    if (m_impl && !m_impl->closed) {
        ZipCause ignored;  // a destructor cannot report; the archive is abandoned anyway
        m_impl->Call([&] { return m_impl->sink.close(); }, ignored);
    }
}

std::unique_ptr<ZipWriter> ZipWriter::Create(const std::string& path, const std::string& codepage,
                                             Compression compression) {
    return CreateArchive(path, {}, codepage, compression, false);
}

std::unique_ptr<ZipWriter> ZipWriter::CreateNew(const std::string& path, const std::string& copyPath,
                                                const std::string& codepage, Compression compression) {
    return CreateArchive(path, copyPath, codepage, compression, true);
}

std::unique_ptr<ZipWriter> ZipWriter::CreateArchive(const std::string& path, const std::string& copyPath,
                                                    const std::string& codepage, Compression compression,
                                                    bool onlyNew) {
    try {
        // Everything that can fail to allocate comes before the file exists.
        auto file = std::make_shared<FileOutput>(path, onlyNew);
        // Both files take every byte as it comes: the copy costs no second read of the archive.
        std::shared_ptr<FileOutput> copy = copyPath.empty() ? nullptr : std::make_shared<FileOutput>(copyPath, true);
        auto impl = std::make_unique<Impl>();
        impl->sink.write = [file, copy](const void* data, std::size_t size) {
            return file->Write(data, size) && (!copy || copy->Write(data, size));
        };
        impl->sink.rewrite = [file, copy](std::uint64_t offset, const void* data, std::size_t size) {
            return file->Rewrite(offset, data, size) && (!copy || copy->Rewrite(offset, data, size));
        };
        impl->sink.close = [file, copy] {
            const bool closed = file->Close();
            return (!copy || copy->Close()) && closed;  // both closed whatever the first did
        };
        impl->file = file;
        impl->copy = copy;
        impl->codepage = codepage;
        impl->compression = compression;
        impl->archive = path;
        std::unique_ptr<ZipWriter> writer(new ZipWriter(std::move(impl)));
        if (!file->Open()) {
            writer->m_impl->closed = true;
            Report(kOpenFailed, file->Error());
            return nullptr;
        }
        if (copy && !copy->Open()) {
            Report(kOpenFailed, copy->Error());
            writer->m_impl->closed = true;
            (void)file->Close();  // the archive is abandoned; the caller removes it
            return nullptr;
        }
        Report(kOk);
        return writer;
    } catch (const std::bad_alloc&) {
        Report(kOpenFailed, Cause(ZipCauseKind::OutOfMemory));
        return nullptr;
    }
}

std::unique_ptr<ZipWriter> ZipWriter::Create(ZipSink sink, const std::string& codepage, Compression compression) {
    try {
        if (!sink.write || !sink.rewrite || !sink.close) {
            Report(kOpenFailed, Cause(ZipCauseKind::OutputIncomplete));
            return nullptr;
        }
        auto impl = std::make_unique<Impl>();
        impl->sink = std::move(sink);
        impl->codepage = codepage;
        impl->compression = compression;
        std::unique_ptr<ZipWriter> writer(new ZipWriter(std::move(impl)));
        Report(kOk);
        return writer;
    } catch (const std::bad_alloc&) {
        Report(kOpenFailed, Cause(ZipCauseKind::OutOfMemory));
        return nullptr;
    }
}

std::uint32_t ZipWriter::AddFile(const std::string& entryName, const std::string& sourcePath,
                                 const SourceCheck& check) {
    try {
        return m_impl->AddFile(entryName, sourcePath, check);
    } catch (const std::bad_alloc&) {
        return Report(kWriteFailed, Cause(ZipCauseKind::OutOfMemory));
    }
}

std::uint32_t ZipWriter::BeginFile(const std::string& entryName, const std::string& sourcePath,
                                   const SourceCheck& check) {
    try {
        return m_impl->BeginFile(entryName, sourcePath, check);
    } catch (const std::bad_alloc&) {
        return Report(kWriteFailed, Cause(ZipCauseKind::OutOfMemory));
    }
}

std::optional<ZipWriter::PackedBlock> ZipWriter::PackBlock() {
    try {
        return m_impl->PackBlock();
    } catch (const std::bad_alloc&) {
        if (m_impl->open) FailEntry(*m_impl->open, kWriteFailed, Cause(ZipCauseKind::OutOfMemory));
        return PackedBlock{0, true};
    }
}

std::uint32_t ZipWriter::FinishFile() {
    try {
        return m_impl->FinishFile();
    } catch (const std::bad_alloc&) {
        return Report(kWriteFailed, Cause(ZipCauseKind::OutOfMemory));
    }
}

std::uint32_t ZipWriter::Close() {
    try {
        return m_impl->Close();
    } catch (const std::bad_alloc&) {
        return Report(kWriteFailed, Cause(ZipCauseKind::OutOfMemory));
    }
}

std::uint32_t ZipWriter::LastError() { return t_last.code; }

ZipCause ZipWriter::LastErrorCause() {
    ZipCause cause;
    cause.kind = t_last.kind;
    cause.archive = t_last.archive.Text();
    cause.path = t_last.path.Text();
    cause.name = t_last.name.Text();
    cause.system = t_last.system.Text();
    cause.number = t_last.number;
    return cause;
}

}  // namespace ferrowind
