#include "zip_writer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

#include "file.h"
#include "sys.h"

namespace ferrowind {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionMadeBy = 0x0B17;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagMaximumCompression = 0x0002;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kExtendedTimestampId = 0x5455;
constexpr std::uint8_t kTimestampFlags = 0x07;
constexpr std::size_t kLocalFixedSize = 30;
constexpr std::size_t kLocalExtraSize = 17;
constexpr std::size_t kCentralFixedSize = 46;
constexpr std::size_t kCentralExtraSize = 9;
constexpr std::size_t kStoredBlockSize = 16384;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr const char* kNoZip64 = "too large for a ZIP archive without ZIP64";

thread_local std::uint32_t t_lastError = ZipWriter::kOk;
thread_local ZipCause t_lastCause;

std::uint32_t Report(std::uint32_t code, ZipCause cause = {}) {
    t_lastError = code;
    t_lastCause = std::move(cause);
    return code;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A cause with the fields most kinds use; the others are set where a kind needs them.
ZipCause Cause(ZipCauseKind kind, std::string archive = {}, std::string path = {}, std::string system = {}) {
    ZipCause cause;
    cause.kind = kind;
    cause.archive = std::move(archive);
    cause.path = std::move(path);
    cause.system = std::move(system);
    return cause;
}

// The archive as the English texts name it.
std::string OutputName(const std::string& archive) {
    return archive.empty() ? "the output" : Quoted(archive);
}

void Put8(std::vector<std::uint8_t>& out, std::uint8_t value) { out.push_back(value); }

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

void PutBytes(std::vector<std::uint8_t>& out, const std::string& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

struct Entry {
    std::string name;  // in the entry code page, slashes only
    std::uint16_t flags = 0;
    std::uint16_t method = kMethodDeflated;
    std::uint16_t dosTime = 0;
    std::uint16_t dosDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
    std::uint32_t mtime = 0;
    std::uint32_t atime = 0;
    std::uint32_t ctime = 0;
};

// The 30 bytes before the name; rewritten alone once the sizes are known.
void PutLocalFixed(std::vector<std::uint8_t>& out, const Entry& e) {
    Put32(out, kLocalHeaderSignature);
    Put16(out, kVersionNeeded);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, e.dosTime);
    Put16(out, e.dosDate);
    Put32(out, e.crc);
    Put32(out, e.compressedSize);
    Put32(out, e.uncompressedSize);
    Put16(out, static_cast<std::uint16_t>(e.name.size()));
    Put16(out, static_cast<std::uint16_t>(kLocalExtraSize));
}

std::vector<std::uint8_t> LocalHeader(const Entry& e) {
    std::vector<std::uint8_t> out;
    out.reserve(kLocalFixedSize + e.name.size() + kLocalExtraSize);
    PutLocalFixed(out, e);
    PutBytes(out, e.name);
    Put16(out, kExtendedTimestampId);
    Put16(out, static_cast<std::uint16_t>(kLocalExtraSize - 4));
    Put8(out, kTimestampFlags);
    Put32(out, e.mtime);
    Put32(out, e.atime);
    Put32(out, e.ctime);
    return out;
}

std::vector<std::uint8_t> CentralHeader(const Entry& e) {
    std::vector<std::uint8_t> out;
    out.reserve(kCentralFixedSize + e.name.size() + kCentralExtraSize);
    Put32(out, kCentralHeaderSignature);
    Put16(out, kVersionMadeBy);
    Put16(out, kVersionNeeded);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, e.dosTime);
    Put16(out, e.dosDate);
    Put32(out, e.crc);
    Put32(out, e.compressedSize);
    Put32(out, e.uncompressedSize);
    Put16(out, static_cast<std::uint16_t>(e.name.size()));
    Put16(out, static_cast<std::uint16_t>(kCentralExtraSize));
    Put16(out, 0);  // comment length
    Put16(out, 0);  // disk number start
    Put16(out, 0);  // internal attributes
    Put32(out, e.externalAttributes);
    Put32(out, e.localHeaderOffset);
    PutBytes(out, e.name);
    Put16(out, kExtendedTimestampId);
    Put16(out, static_cast<std::uint16_t>(kCentralExtraSize - 4));
    // The central field carries the modification time only, yet keeps all three flags.
    Put8(out, kTimestampFlags);
    Put32(out, e.mtime);
    return out;
}

std::vector<std::uint8_t> EndRecord(std::uint16_t entries, std::uint32_t directorySize,
                                    std::uint32_t directoryOffset) {
    std::vector<std::uint8_t> out;
    out.reserve(22);
    Put32(out, kEndRecordSignature);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, entries);
    Put16(out, entries);
    Put32(out, directorySize);
    Put32(out, directoryOffset);
    Put16(out, 0);
    return out;
}

// Length of the well-formed UTF-8 sequence at `p`, or 0 (overlong forms, surrogates and
// values past U+10FFFF included).
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return length;
}

std::uint32_t ConvertName(const std::string& utf8, const std::string& codepage, std::string& out,
                          ZipCause& cause) {
    if (utf8.empty()) {
        cause = Cause(ZipCauseKind::EmptyName);
        return ZipWriter::kBadArgument;
    }
    if (utf8.find('\0') != std::string::npos) {
        cause = Cause(ZipCauseKind::NameHasNul);
        return ZipWriter::kBadArgument;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = Utf8SequenceLength(bytes + i, utf8.size() - i);
        if (length == 0) {
            cause = Cause(ZipCauseKind::NameNotUtf8);
            cause.number = static_cast<std::int64_t>(i);
            return ZipWriter::kBadArgument;
        }
        i += length;
    }

    // Slashes go in before the conversion: a double-byte code page may hold 0x5C as the
    // second byte of a character, and replacing that byte afterwards would break it.
    std::string input = utf8;
    std::replace(input.begin(), input.end(), '\\', '/');

    platform::SysError error;
    const auto converted = platform::Utf8ToCodePage(input, codepage, &error);
    if (!converted) {
        cause = Cause(ZipCauseKind::UnknownCodePage);
        cause.name = codepage;
        cause.system = error.message;
        return ZipWriter::kBadArgument;
    }
    if (converted->size() > ZipWriter::kMaxNameBytes) {
        cause = Cause(ZipCauseKind::NameTooLong);
        cause.path = utf8;
        cause.name = codepage;
        cause.number = ZipWriter::kMaxNameBytes;
        return ZipWriter::kBadArgument;
    }
    if (converted->empty()) {
        cause = Cause(ZipCauseKind::NameConvertsToNothing);
        cause.name = codepage;
        return ZipWriter::kBadArgument;
    }
    out = *converted;
    return ZipWriter::kOk;
}

bool IsStoredName(const std::string& name) {
    static constexpr const char* kStoredSuffixes[] = {".Z",   ".zip", ".zoo", ".arc",
                                                      ".lzh", ".arj", ".gz",  ".tgz"};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string_view suffix(name.data() + dot, name.size() - dot);
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::any_of(std::begin(kStoredSuffixes), std::end(kStoredSuffixes),
                       [&](std::string_view candidate) {
                           return candidate.size() == suffix.size() &&
                                  std::equal(suffix.begin(), suffix.end(), candidate.begin(),
                                             [&](char a, char b) { return lower(a) == lower(b); });
                       });
}

// Keeps shifted times well inside the calendar arithmetic below.
std::int64_t Shift(std::int64_t t, std::int64_t offset) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 40;
    return std::clamp(t, -kLimit, kLimit) + offset;
}

// Days from 1970-01-01 to a proleptic Gregorian date (month 1-12).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Seconds since 1970 broken down as UTC, on the proleptic Gregorian calendar; the same on
// every system, whatever its C library's range.
struct CivilTime {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1-12
    unsigned day = 1;    // 1-31
    unsigned hour = 0, minute = 0, second = 0;
};

CivilTime BreakDown(std::int64_t t) {
    std::int64_t days = t / 86400;
    std::int64_t rest = t % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The inverse of DaysFromCivil.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.day = doy - (153 * mp + 2) / 5 + 1;
    c.month = mp < 10 ? mp + 3 : mp - 9;
    c.year = static_cast<std::int64_t>(yoe) + era * 400 + (c.month <= 2);
    c.hour = static_cast<unsigned>(rest / 3600);
    c.minute = static_cast<unsigned>(rest / 60 % 60);
    c.second = static_cast<unsigned>(rest % 60);
    return c;
}

void DosTimeDate(std::int64_t shifted, std::uint16_t& time, std::uint16_t& date) {
    const CivilTime c = BreakDown(shifted);
    // Out of the MS-DOS range, the nearest representable instant.
    if (c.year < 1980) {
        time = 0;
        date = (1 << 5) | 1;
        return;
    }
    if (c.year > 2107) {
        time = (23 << 11) | (59 << 5) | 29;
        date = (127 << 9) | (12 << 5) | 31;
        return;
    }
    time = static_cast<std::uint16_t>((c.hour << 11) | (c.minute << 5) | (c.second / 2));
    date = static_cast<std::uint16_t>(((c.year - 1980) << 9) | (c.month << 5) | c.day);
}

// The shifted time read back as standard time of the offset in force now, never the
// zone's historical one for that date: without summer time, the file's UTC time.
std::uint32_t UnixTime(std::int64_t shifted, std::int64_t standardOffset) {
    CivilTime c = BreakDown(shifted);
    if (c.year < 1970) {
        c.year = 1970;
        c.month = 1;
        c.day = 1;
    } else if (c.year > 2037) {
        c.year = 2037;
        c.month = 12;
        c.day = 31;
    }
    const std::int64_t seconds = DaysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 +
                                 c.minute * 60 + c.second - standardOffset;
    return seconds < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(seconds);
}

struct Source {
    std::optional<platform::File> file;  // read only: closing it has nothing to report
    std::uint64_t size = 0;
    bool readOnly = false;
    bool hidden = false;
    std::int64_t mtime = 0;
    std::int64_t atime = 0;
    std::int64_t btime = 0;
};

std::uint32_t OpenSource(const std::string& path, Source& source, ZipCause& cause) {
    // Opened without an access-time update where the system allows, since the archive records
    // the access time: packing the same file twice then gives the same bytes. A fifo is
    // refused below rather than waited on.
    platform::SysError error;
    source.file = platform::File::OpenRead(path, &error);
    if (!source.file) {
        cause = Cause(ZipCauseKind::SourceNotOpened, {}, path, error.message);
        return ZipWriter::kOpenFailed;
    }
    const auto st = source.file->Stat(&error);
    if (!st) {
        cause = Cause(ZipCauseKind::SourceNotExamined, {}, path, error.message);
        return ZipWriter::kOpenFailed;
    }
    if (st->type != platform::FileType::File) {
        cause = Cause(ZipCauseKind::SourceNotAFile, {}, path);
        return ZipWriter::kOpenFailed;
    }
    if (st->size > ZipWriter::kMaxSourceSize) {
        cause = Cause(ZipCauseKind::SourceTooLarge, {}, path);
        cause.number = static_cast<std::int64_t>(st->size);
        return ZipWriter::kWriteFailed;
    }
    // Read-ahead only matters past the first read.
    if (st->size > ZipWriter::kStreamBufferSize) source.file->HintSequential();

    source.size = st->size;
    source.readOnly = st->readOnly;
    source.hidden = st->hidden;
    source.mtime = st->writeTime;
    source.atime = st->accessTime;
    source.btime = st->creationTime;
    return ZipWriter::kOk;
}

std::uint32_t ExternalAttributes(bool readOnly, bool hidden) {
    std::uint32_t low = 0x20;  // archive: no backup marker exists here
    if (readOnly) low |= 0x01;
    if (hidden) low |= 0x02;
    std::uint32_t mode = 0x8000 | 0x0100;
    if (!readOnly) mode |= 0x0080;
    return (mode << 16) | low;
}

// The archive file, buffered: headers and small blocks would otherwise cost a system call each.
class FileOutput {
public:
    explicit FileOutput(std::string path)
        : m_path(std::move(path)), m_buffer(std::make_unique_for_overwrite<char[]>(kCapacity)) {}
    // Without Close the file is closed by its own destructor, the archive being abandoned anyway.
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    bool Open() {
        platform::SysError error;
        m_file = platform::File::Create(m_path, &error);
        return m_file || Fail(ZipCauseKind::ArchiveNotCreated, error.message);
    }

    bool Write(const void* data, std::size_t size) {
        // Large blocks skip the copy, but only behind everything buffered before them.
        if (size >= kCapacity / 2) return Flush() && WriteAll(static_cast<const char*>(data), size);
        if (size > kCapacity - m_used && !Flush()) return false;
        std::memcpy(m_buffer.get() + m_used, data, size);
        m_used += size;
        return true;
    }

    bool Rewrite(std::uint64_t offset, const void* data, std::size_t size) {
        const std::uint64_t end = m_flushed + m_used;
        if (offset > end || size > end - offset)
            return Fail(ZipCauseKind::ArchiveNotRewritten);
        if (offset >= m_flushed) {
            std::memcpy(m_buffer.get() + (offset - m_flushed), data, size);
            return true;
        }
        if (offset + size > m_flushed && !Flush()) return false;
        platform::SysError error;
        return m_file->WriteAt(data, size, offset, &error) || Fail(ZipCauseKind::ArchiveNotWritten, error.message);
    }

    bool Close() {
        if (!m_file) return Fail(ZipCauseKind::ArchiveClosedTwice);
        const bool flushed = Flush();
        platform::SysError error;
        const bool closed = m_file->Close(&error);
        m_file.reset();
        if (!closed && flushed) return Fail(ZipCauseKind::ArchiveNotClosed, error.message);
        return flushed;
    }

    const ZipCause& Error() const { return m_error; }

private:
    static constexpr std::size_t kCapacity = 2 * ZipWriter::kStreamBufferSize;

    bool Fail(ZipCauseKind kind, const std::string& why = {}) {
        m_error = Cause(kind, m_path, {}, why);
        return false;
    }

    bool Flush() {
        const std::size_t used = m_used;
        m_used = 0;
        return WriteAll(m_buffer.get(), used);
    }

    bool WriteAll(const char* p, std::size_t size) {
        platform::SysError error;
        if (!m_file->Write(p, size, &error)) return Fail(ZipCauseKind::ArchiveNotWritten, error.message);
        m_flushed += size;
        return true;
    }

    std::string m_path;
    std::optional<platform::File> m_file;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
    std::uint64_t m_flushed = 0;
    ZipCause m_error;
};

struct DataResult {
    std::uint32_t code = ZipWriter::kOk;
    ZipCause cause;
    std::uint32_t crc = 0;
    std::uint64_t read = 0;
    std::uint64_t written = 0;
};

class Deflater {
public:
    Deflater() = default;
    ~Deflater() {
        if (m_initialised) deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Ready for a new entry: set up on first use, reset afterwards (a reset stream
    // deflates exactly as a new one).
    int Start() {
        if (m_initialised) {
            if (deflateReset(&m_stream) == Z_OK) return deflateTune(&m_stream, 32, 128, 258, 1024);
            deflateEnd(&m_stream);  // a stream left broken by a failed entry is set up anew
            m_stream = z_stream{};
            m_initialised = false;
        }
        // Raw deflate: the ZIP headers carry the sizes and CRC that zlib's own wrapper would.
        const int rc = deflateInit2(&m_stream, 8, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        m_initialised = rc == Z_OK;
        if (m_initialised) deflateTune(&m_stream, 32, 128, 258, 1024);
        return rc;
    }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream{};
    bool m_initialised = false;
};

// Deflate state and buffers, kept from one entry to the next: set up anew for each file
// they cost more than packing a small one (fresh pages, and the allocator handing them back
// to the kernel in between, with a TLB flush on every core).
struct DeflateScratch {
    using Buffer = std::unique_ptr<unsigned char[]>;
    Deflater deflater;
    Buffer in = std::make_unique_for_overwrite<unsigned char[]>(ZipWriter::kStreamBufferSize);
    Buffer out = std::make_unique_for_overwrite<unsigned char[]>(ZipWriter::kStreamBufferSize);
    // A block with the window before it, and its output; sized on first use for a block.
    std::vector<unsigned char> blockIn;
    std::vector<unsigned char> blockOut;
};

// Scratch not in use, for whichever thread packs next; the pool holds as many as were ever
// in use at once. A pool rather than one per thread: a thread-local object with a destructor
// is not safe when its thread ends under every C++ run time (mingw-w64's may free its storage
// before the destructor runs, which then writes into freed memory).
class ScratchPool {
public:
    std::unique_ptr<DeflateScratch> Take() {
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                auto scratch = std::move(m_free.back());
                m_free.pop_back();
                return scratch;
            }
        }
        return std::make_unique<DeflateScratch>();
    }

    void Give(std::unique_ptr<DeflateScratch> scratch) noexcept {
        std::lock_guard lock(m_mutex);
        try {
            m_free.push_back(std::move(scratch));
        } catch (...) {
            // Out of memory for the list: this scratch is freed instead of kept.
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<DeflateScratch>> m_free;
};

// Runs `work` with a scratch of its own for the time of the call; a sink that packs another
// archive from inside a write gets another one.
template <class Work>
auto WithScratch(Work&& work) {
    static ScratchPool pool;
    struct Lease {
        std::unique_ptr<DeflateScratch> scratch = pool.Take();
        ~Lease() { pool.Give(std::move(scratch)); }
    } lease;
    return work(*lease.scratch);
}

ZipCause ZlibFailure(const char* what, int rc, const z_stream& stream) {
    ZipCause cause = Cause(ZipCauseKind::CompressorFailed, {}, {}, stream.msg ? stream.msg : "");
    cause.name = what;
    cause.number = rc;
    return cause;
}

constexpr std::size_t kWindowSize = 32 * 1024;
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
    std::string codepage;
    std::string archive;  // the archive's path; empty for a caller's sink
    std::uint64_t position = 0;
    bool broken = false;  // a write failed: what the output holds is unknown
    bool closed = false;
    std::vector<Entry> entries;

    ZipCause Failed(ZipCauseKind kind) const { return Cause(kind, archive); }

    ZipCause SinkError() const {
        if (file && file->Error().kind != ZipCauseKind::None) return file->Error();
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
        return WithScratch([&](DeflateScratch& scratch) { return StreamDeflated(source, path, scratch); });
    }

    DataResult StreamDeflated(platform::File& source, const std::string& path, DeflateScratch& scratch) {
        DataResult result;
        const int init = scratch.deflater.Start();
        if (init != Z_OK) {
            result.code = kWriteFailed;
            result.cause = ZlibFailure("deflateInit2", init, scratch.deflater.stream());
            return result;
        }
        z_stream& z = scratch.deflater.stream();
        unsigned char* const in = scratch.in.get();
        unsigned char* const out = scratch.out.get();
        for (;;) {
            platform::SysError error;
            const auto got = source.Read(in, kStreamBufferSize, &error);
            if (got != 0 && !Account(got, error, in, path, result)) return result;
            const int flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
            z.next_in = in;
            z.avail_in = static_cast<uInt>(*got);
            int rc;
            do {
                z.next_out = out;
                z.avail_out = static_cast<uInt>(kStreamBufferSize);
                rc = deflate(&z, flush);
                if (rc == Z_STREAM_ERROR) {
                    result.code = kWriteFailed;
                    result.cause = ZlibFailure("deflate", rc, z);
                    return result;
                }
                const std::size_t have = kStreamBufferSize - z.avail_out;
                if (have > 0 && !Write(out, have, result.cause)) {
                    result.code = kWriteFailed;
                    return result;
                }
                result.written += have;
            } while (z.avail_out == 0);
            if (flush == Z_FINISH) {
                if (rc != Z_STREAM_END) {
                    result.code = kWriteFailed;
                    result.cause = ZlibFailure("deflate", rc, z);
                }
                return result;
            }
        }
    }

    // Counts and checksums a block just read; false (with the result set) when reading
    // failed or the source outgrew what the headers can record.
    static bool Account(const std::optional<std::size_t>& got, const platform::SysError& error,
                        const unsigned char* data, const std::string& path, DataResult& result) {
        if (!got) {
            // A shortened entry with a matching CRC would pass every check downstream.
            result.code = kOpenFailed;
            result.cause = Cause(ZipCauseKind::SourceNotRead, {}, path, error.message);
            return false;
        }
        if (*got > ZipWriter::kMaxSourceSize - result.read) {
            result.code = kWriteFailed;
            result.cause = Cause(ZipCauseKind::SourceGrewTooLarge, {}, path);
            return false;
        }
        result.crc = static_cast<std::uint32_t>(crc32(result.crc, data, static_cast<uInt>(*got)));
        result.read += *got;
        return true;
    }

    std::unique_ptr<OpenEntry> open;

    std::uint32_t BeginFile(const std::string& entryName, const std::string& sourcePath) {
        if (closed) return Report(kWriteFailed, Failed(ZipCauseKind::WriterClosed));
        if (open) return Report(kWriteFailed, Failed(ZipCauseKind::EntryStillOpen));
        auto e = std::make_unique<OpenEntry>();
        e->data.code = Begin(entryName, sourcePath, *e);
        open = std::move(e);
        return Report(open->data.code, open->data.cause);
    }

    std::uint32_t Begin(const std::string& entryName, const std::string& sourcePath, OpenEntry& e) {
        Entry& entry = e.entry;
        ZipCause& cause = e.data.cause;
        if (const auto code = ConvertName(entryName, codepage, entry.name, cause); code != kOk) return code;
        e.stored = IsStoredName(entry.name);
        entry.method = e.stored ? kMethodStored : kMethodDeflated;

        Source& source = e.source;
        if (const auto code = OpenSource(sourcePath, source, cause); code != kOk) return code;
        const std::uint64_t headerSize = kLocalFixedSize + entry.name.size() + kLocalExtraSize;
        if (position + headerSize + (e.stored ? source.size : 0) > kMax32) {
            cause = Cause(ZipCauseKind::SourceOverfillsArchive, archive, sourcePath);
            return kWriteFailed;
        }

        // Local time as the system gives it now, summer time and all; read per file, so a
        // change of summer time during a long run is taken up as it happens.
        const auto utcOffset = platform::UtcOffsetNow();
        const std::int64_t offset = utcOffset.value_or(0);
        const std::int64_t standardOffset = utcOffset ? platform::StandardOffsetNow().value_or(offset) : 0;
        DosTimeDate(Shift(source.mtime, offset), entry.dosTime, entry.dosDate);
        entry.mtime = UnixTime(Shift(source.mtime, offset), standardOffset);
        entry.atime = UnixTime(Shift(source.atime, offset), standardOffset);
        entry.ctime = UnixTime(Shift(source.btime, offset), standardOffset);
        entry.externalAttributes = ExternalAttributes(source.readOnly, source.hidden);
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
        std::vector<unsigned char>& in = scratch.blockIn;
        std::vector<unsigned char>& out = scratch.blockOut;
        // Sync-flushed deflate output of a block fits this in practice; it grows if not.
        const std::size_t outSize = kBlockSize + kBlockSize / 8 + 1024;
        if (in.size() < kWindowSize + kBlockSize) in.resize(kWindowSize + kBlockSize);
        if (out.size() < outSize) out.resize(outSize);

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
            if (!last) e.window.assign(data + got - kWindowSize, data + got);  // a full block
        }
        const auto crc = static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(got)));

        const int init = scratch.deflater.Start();
        z_stream& z = scratch.deflater.stream();
        if (init != Z_OK) {
            FailEntry(e, kWriteFailed, ZlibFailure("deflateInit2", init, z));
            return PackedBlock{got, true};
        }
        if (dictionary > 0) {
            const int rc = deflateSetDictionary(&z, in.data(), static_cast<uInt>(dictionary));
            if (rc != Z_OK) {
                FailEntry(e, kWriteFailed, ZlibFailure("deflateSetDictionary", rc, z));
                return PackedBlock{got, true};
            }
        }
        // Every block but the last ends on a byte boundary with an empty stored block, so the
        // next one, deflated on its own, continues the same stream.
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        z.next_in = data;
        z.avail_in = static_cast<uInt>(got);
        std::size_t have = 0;
        for (;;) {
            z.next_out = out.data() + have;
            z.avail_out = static_cast<uInt>(out.size() - have);
            const int rc = deflate(&z, flush);
            have = out.size() - z.avail_out;
            if (last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_out != 0) break;
            if (rc == Z_STREAM_ERROR || z.avail_out != 0) {
                FailEntry(e, kWriteFailed, ZlibFailure("deflate", rc, z));
                return PackedBlock{got, true};
            }
            out.resize(out.size() * 2);
        }
        Commit(e, index, out.data(), have, crc, got);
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
        e->source.file.reset();
        if (e->data.code != kOk) return Report(e->data.code, e->data.cause);
        if (!e->ended || e->nextToWrite != e->nextBlock) {
            return Report(kWriteFailed, Failed(ZipCauseKind::EntryNotFullyPacked));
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

    std::uint32_t AddFile(const std::string& entryName, const std::string& sourcePath) {
        if (const auto code = BeginFile(entryName, sourcePath); code != kOk) {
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
        return Report(code, std::move(cause));
    }
};

ZipWriter::ZipWriter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

ZipWriter::~ZipWriter() {
    if (m_impl && !m_impl->closed) {
        ZipCause ignored;  // a destructor cannot report; the archive is abandoned anyway
        m_impl->Call([&] { return m_impl->sink.close(); }, ignored);
    }
}

std::unique_ptr<ZipWriter> ZipWriter::Create(const std::string& path, const std::string& codepage) {
    try {
        // Everything that can fail to allocate comes before the file exists.
        auto file = std::make_shared<FileOutput>(path);
        auto impl = std::make_unique<Impl>();
        impl->sink.write = [file](const void* data, std::size_t size) { return file->Write(data, size); };
        impl->sink.rewrite = [file](std::uint64_t offset, const void* data, std::size_t size) {
            return file->Rewrite(offset, data, size);
        };
        impl->sink.close = [file] { return file->Close(); };
        impl->file = file;
        impl->codepage = codepage;
        impl->archive = path;
        std::unique_ptr<ZipWriter> writer(new ZipWriter(std::move(impl)));
        if (!file->Open()) {
            writer->m_impl->closed = true;
            Report(kOpenFailed, file->Error());
            return nullptr;
        }
        Report(kOk);
        return writer;
    } catch (const std::bad_alloc&) {
        Report(kOpenFailed, Cause(ZipCauseKind::OutOfMemory));
        return nullptr;
    }
}

std::unique_ptr<ZipWriter> ZipWriter::Create(ZipSink sink, const std::string& codepage) {
    try {
        if (!sink.write || !sink.rewrite || !sink.close) {
            Report(kOpenFailed, Cause(ZipCauseKind::OutputIncomplete));
            return nullptr;
        }
        auto impl = std::make_unique<Impl>();
        impl->sink = std::move(sink);
        impl->codepage = codepage;
        std::unique_ptr<ZipWriter> writer(new ZipWriter(std::move(impl)));
        Report(kOk);
        return writer;
    } catch (const std::bad_alloc&) {
        Report(kOpenFailed, Cause(ZipCauseKind::OutOfMemory));
        return nullptr;
    }
}

std::uint32_t ZipWriter::AddFile(const std::string& entryName, const std::string& sourcePath) {
    try {
        return m_impl->AddFile(entryName, sourcePath);
    } catch (const std::bad_alloc&) {
        return Report(kWriteFailed, Cause(ZipCauseKind::OutOfMemory));
    }
}

std::uint32_t ZipWriter::BeginFile(const std::string& entryName, const std::string& sourcePath) {
    try {
        return m_impl->BeginFile(entryName, sourcePath);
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

std::uint32_t ZipWriter::LastError() { return t_lastError; }

std::string ZipWriter::LastErrorDetail() { return ZipCauseText(t_lastCause); }

ZipCause ZipWriter::LastErrorCause() { return t_lastCause; }

std::string ZipCauseText(const ZipCause& c) {
    const std::string output = OutputName(c.archive);
    const std::string source = Quoted(c.path);
    const std::string because = c.system.empty() ? std::string() : ": " + c.system;
    switch (c.kind) {
        case ZipCauseKind::None: return {};
        case ZipCauseKind::EmptyName: return "the entry name is empty";
        case ZipCauseKind::NameHasNul: return "the entry name contains a NUL character";
        case ZipCauseKind::NameNotUtf8:
            return "the entry name is not valid UTF-8 (byte " + std::to_string(c.number) + ")";
        case ZipCauseKind::UnknownCodePage: return "unknown code page " + Quoted(c.name) + ": " + c.system;
        case ZipCauseKind::NameTooLong:
            return "the entry name " + Quoted(c.path) + " takes more than " + std::to_string(c.number) +
                   " bytes in " + c.name;
        case ZipCauseKind::NameConvertsToNothing: return "the entry name converts to nothing in " + c.name;
        case ZipCauseKind::SourceNotOpened: return "cannot open source " + source + ": " + c.system;
        case ZipCauseKind::SourceNotExamined:
            return "cannot read the attributes of source " + source + ": " + c.system;
        case ZipCauseKind::SourceNotAFile: return "source " + source + " is not a regular file";
        case ZipCauseKind::SourceTooLarge:
            return "source " + source + " (" + std::to_string(c.number) + " bytes) is " + kNoZip64;
        case ZipCauseKind::SourceNotRead: return "cannot read source " + source + ": " + c.system;
        case ZipCauseKind::SourceGrewTooLarge: return "source " + source + " grew past 4 GiB: " + kNoZip64;
        case ZipCauseKind::SourceOverfillsArchive:
            return output + " would pass 4 GiB with " + source + ": " + kNoZip64;
        case ZipCauseKind::ArchiveTooLarge: return output + " would pass 4 GiB: " + kNoZip64;
        case ZipCauseKind::ArchiveNotCreated: return "cannot create archive " + output + ": " + c.system;
        case ZipCauseKind::ArchiveNotWritten: return "cannot write " + output + because;
        case ZipCauseKind::ArchiveNotRewritten: return "cannot rewrite past the end of " + output + ": Invalid argument";
        case ZipCauseKind::ArchiveNotClosed: return "cannot close " + output + ": " + c.system;
        case ZipCauseKind::ArchiveClosedTwice: return "cannot close " + output + ": the archive is already closed";
        case ZipCauseKind::EarlierWriteFailed: return "an earlier write to " + output + " failed";
        case ZipCauseKind::ArchiveIncomplete: return "the archive " + output + " is incomplete: an earlier write failed";
        case ZipCauseKind::TooManyEntries: return "too many entries for a ZIP archive without ZIP64";
        case ZipCauseKind::CompressorFailed:
            return c.name + " failed: zlib code " + std::to_string(c.number) +
                   (c.system.empty() ? std::string() : " (" + c.system + ")");
        case ZipCauseKind::WriterClosed: return "the writer for " + output + " is closed";
        case ZipCauseKind::WriterClosedTwice: return "the writer for " + output + " is already closed";
        case ZipCauseKind::EntryStillOpen: return "an entry of " + output + " is still being added";
        case ZipCauseKind::NoEntryBegun: return "no entry of " + output + " was begun";
        case ZipCauseKind::EntryNotFullyPacked:
            return "an entry of " + output + " was finished before all its data was packed";
        case ZipCauseKind::OutputIncomplete: return "the output lacks a write, rewrite or close function";
        case ZipCauseKind::OutOfMemory: return "out of memory";
    }
    return {};
}

}  // namespace ferrowind
