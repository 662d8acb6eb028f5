// Source files: opening one for an entry, and accounting for every block read from it.

#include "zip_source.h"

#include <zlib.h>

#include "archive_time.h"
#include "causes.h"
#include "sys.h"
#include "zip_records.h"
#include "zip_writer.h"

namespace ferrowind::zip {

namespace {

std::optional<platform::FileStat> Examine(const Source& source, platform::SysError& error) {
    return source.examine ? source.examine(*source.file, &error) : source.file->Stat(&error);
}

}  // namespace

std::uint32_t OpenSource(const std::string& path, Source& source, ZipCause& cause, const SourceCheck& check) {
    // Opened without an access-time update where the system allows, since the archive records
    // the access time: packing the same file twice then gives the same bytes. A fifo is
    // refused below rather than waited on.
    platform::SysError error;
    source.file = platform::File::OpenRead(path, &error);
    if (!source.file) {
        cause = Cause(ZipCauseKind::SourceNotOpened, {}, path, error.message);
        return ZipWriter::kOpenFailed;
    }
    source.examine = check.examine;
    const auto st = Examine(source, error);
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
    if (check.listed && (st->size != check.listed->size || st->writeTime != check.listed->writeTime)) {
        cause = Cause(ZipCauseKind::SourceChanged, {}, path);
        return ZipWriter::kOpenFailed;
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

std::uint32_t CheckUnchanged(const Source& source, std::uint64_t read, const std::string& path, ZipCause& cause) {
    // Examined through the open file after the last read: a writer that appended, cut or
    // rewrote it meanwhile shows in its size or time, and what was read is then no one
    // version of the file.
    platform::SysError error;
    const auto st = Examine(source, error);
    if (!st) {
        cause = Cause(ZipCauseKind::SourceNotExamined, {}, path, error.message);
        return ZipWriter::kOpenFailed;
    }
    if (read != source.size || st->size != source.size || st->writeTime != source.mtime) {
        cause = Cause(ZipCauseKind::SourceChanged, {}, path);
        return ZipWriter::kOpenFailed;
    }
    return ZipWriter::kOk;
}

void SetTimesAndAttributes(Entry& entry, const Source& source) {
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
}

bool Account(const std::optional<std::size_t>& got, const platform::SysError& error,
             const unsigned char* data, const std::string& path, DataResult& result) {
    if (!got) {
        // A shortened entry with a matching CRC would pass every check downstream.
        result.code = ZipWriter::kOpenFailed;
        result.cause = Cause(ZipCauseKind::SourceNotRead, {}, path, error.message);
        return false;
    }
    if (*got > ZipWriter::kMaxSourceSize - result.read) {
        result.code = ZipWriter::kWriteFailed;
        result.cause = Cause(ZipCauseKind::SourceGrewTooLarge, {}, path);
        return false;
    }
    result.crc = static_cast<std::uint32_t>(crc32(result.crc, data, static_cast<uInt>(*got)));
    result.read += *got;
    return true;
}

}  // namespace ferrowind::zip
