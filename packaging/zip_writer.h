#pragma once

// The ZIP writer for other components: one-entry-per-file archives in the updater's layout,
// written to a path or to a caller's sink.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "file.h"
#include "zip_cause.h"

namespace ferrowind {

// The deflate engine of an archive's deflated entries. Standard is zlib at the updater's
// level-8 settings, the default, every byte as always; Fast (libdeflate level 6: zlib's size
// in about a quarter of its time) and Smallest (libdeflate level 12: about 3 % fewer bytes)
// on request. Every engine's output inflates the same.
enum class Compression { Standard, Fast, Smallest };

// Where an archive's bytes go. `write` appends; `rewrite` overwrites bytes already
// written at `offset` (the local header, once the sizes are known); `close` finishes.
// Each returns false on failure. Tests put a sink here that fails at any byte.
struct ZipSink {
    std::function<bool(const void* data, std::size_t size)> write;
    std::function<bool(std::uint64_t offset, const void* data, std::size_t size)> rewrite;
    std::function<bool()> close;
};

// A source file as a listing saw it. A read that finds another size or last-write time,
// before its first byte or after its last, has read a file that is still being written.
struct ListedSource {
    std::uint64_t size = 0;
    std::int64_t writeTime = 0;  // whole seconds since 1970-01-01 UTC
};

// How an open source is examined before its first read and after its last; empty: the
// file's own stat. Tests make a file look changed through it.
using SourceExaminer = std::function<std::optional<platform::FileStat>(const platform::File& file,
                                                                       platform::SysError* error)>;

// What a source must stay while it is read: as `listed` saw it when given, and in any case
// the size and last-write time it had when opened, with exactly that many bytes read.
struct SourceCheck {
    std::optional<ListedSource> listed;
    SourceExaminer examine;
};

// Reads of a source, the first and two more, before one that changes each time counts as
// still being written (by the publish, its contents check and the full package alike).
inline constexpr unsigned kSourceReads = 3;

// Writes one-entry-per-file ZIP archives in the layout the updater reads.
class ZipWriter {
public:
    static constexpr std::uint32_t kOk = 0;
    static constexpr std::uint32_t kOpenFailed = 0x200;
    static constexpr std::uint32_t kWriteFailed = 0x400;
    static constexpr std::uint32_t kBadArgument = 0x10000;

    // The longest entry name, in bytes of the entry code page.
    static constexpr std::size_t kMaxNameBytes = 259;

    // The largest source an entry takes: without ZIP64 a size field holds 32 bits, and
    // 0xFFFFFFFF in it means "the size is in a ZIP64 field", which readers then look for.
    static constexpr std::uint64_t kMaxSourceSize = 0xFFFFFFFEu;

    // Bytes read from a source, and handed to the output, per step; a writer's memory
    // stays within a few of these whatever the size of the file.
    static constexpr std::size_t kStreamBufferSize = 128 * 1024;

    // Files of at least kBlockThreshold bytes are deflated as independent blocks of
    // kBlockSize bytes, each primed with the 32 KiB before it (not primed with Fast or
    // Smallest: libdeflate takes no history), so that several threads can compress one file;
    // the bytes depend on the content alone. Smaller files are one stream.
    static constexpr std::uint64_t kBlockThreshold = 4 * 1024 * 1024;
    static constexpr std::size_t kBlockSize = 1024 * 1024;

    // Creates or truncates the archive at `path`; nothing when it cannot be opened
    // (then nothing was created). `codepage` is the iconv name for entry names.
    static std::unique_ptr<ZipWriter> Create(const std::string& path,
                                             const std::string& codepage = FERROWIND_ENTRY_CODEPAGE,
                                             Compression compression = Compression::Standard);
    // The same, but the archive is a new file: nothing when anything, a link included, has
    // the name already, and nothing there is written through. With `copyPath`, every byte
    // goes into a second new file there too; a failure of either is the writer's failure,
    // its cause naming the file that failed.
    static std::unique_ptr<ZipWriter> CreateNew(const std::string& path, const std::string& copyPath = {},
                                                const std::string& codepage = FERROWIND_ENTRY_CODEPAGE,
                                                Compression compression = Compression::Standard);
    // The same over a caller's sink.
    static std::unique_ptr<ZipWriter> Create(ZipSink sink,
                                             const std::string& codepage = FERROWIND_ENTRY_CODEPAGE,
                                             Compression compression = Compression::Standard);

    // Appends the file at `sourcePath` as an entry named `entryName` (UTF-8). A source that
    // changes while it is read, by `check`, fails with kOpenFailed and cause SourceChanged.
    std::uint32_t AddFile(const std::string& entryName, const std::string& sourcePath,
                          const SourceCheck& check = {});

    // AddFile in three steps, so that several threads can share one file. BeginFile opens
    // the source and writes the local header, with AddFile's codes; then any number of
    // threads call PackBlock, at the same time, until it returns nothing; once every call
    // has returned, FinishFile completes the entry and gives AddFile's result (the failed
    // BeginFile's, if it failed). A file below kBlockThreshold is packed by one call.
    std::uint32_t BeginFile(const std::string& entryName, const std::string& sourcePath,
                            const SourceCheck& check = {});
    struct PackedBlock {
        std::uint64_t bytesRead = 0;  // source bytes this call packed
        bool last = false;            // nothing is left for another call to take
    };
    std::optional<PackedBlock> PackBlock();
    std::uint32_t FinishFile();

    // Writes the central directory and end record and closes the output. The writer
    // must not be used afterwards.
    std::uint32_t Close();

    // The CRC-32 and size of the last entry's source, as FinishFile recorded them; nothing
    // before an entry was completed.
    struct EntryTotals {
        std::uint32_t crc = 0;
        std::uint64_t size = 0;
    };
    std::optional<EntryTotals> LastEntry() const;
    // Bytes written to the archive so far: once closed, its size.
    std::uint64_t BytesWritten() const;

    // Result of the latest Create, AddFile or Close on this thread.
    static std::uint32_t LastError();
    // Why the latest call on this thread failed (path, errno or zlib text), as values; kind
    // None on success.
    static ZipCause LastErrorCause();

    // Closes the output, leaving the archive incomplete, when Close was never called.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

private:
    struct Impl;
    explicit ZipWriter(std::unique_ptr<Impl> impl);
    static std::unique_ptr<ZipWriter> CreateArchive(const std::string& path, const std::string& copyPath,
                                                    const std::string& codepage, Compression compression,
                                                    bool onlyNew);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace ferrowind
