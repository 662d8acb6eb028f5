// The full package's attempts: a job on each output, and again when what it read changed
// under it; the entry points for a file, a caller's sink and a caller's sinks.

#include "full_package.h"

#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "causes.h"
#include "file.h"
#include "package_job.h"
#include "zip_output.h"
#include "zip_source.h"

namespace ferrowind {
using namespace zip;

namespace {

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
