#include "pack_pipeline.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <zlib.h>

#include "file.h"
#include "publish_inputs.h"
#include "temporary_names.h"
#include "zip_writer.h"

namespace ferrowind {

namespace {

// One file to pack. Its writer stays open while threads take its blocks; the thread that
// sees the last of them leave finishes the archive.
struct PackJob {
    std::size_t nPlan = 0;  // index into the plans
    std::size_t nJob = 0;   // index among the files packed, for the temporary names
    std::unique_ptr<ZipWriter> writer;
    FileResult result;
    bool started = false;    // the archive was created and its entry begun (or that failed)
    bool exhausted = false;  // no block is left to take
    bool abandoned = false;  // the run was stopped before the archive was finished
    unsigned nPacking = 0;   // threads inside PackBlock
    unsigned nAttempt = 0;   // reads of the file begun before this one
};

// The CRC-32 of a file's bytes; nothing when it cannot be read whole.
std::optional<std::uint32_t> FileCrc32(const std::string& path)
{
    const auto file = platform::File::OpenRead(path, nullptr);
    if (!file)
        return std::nullopt;
    std::vector<unsigned char> buffer(ZipWriter::kStreamBufferSize);
    auto crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    for (std::uint64_t at = 0;;) {
        const auto got = file->ReadAt(buffer.data(), buffer.size(), at, nullptr);
        if (!got)
            return std::nullopt;
        if (*got == 0)
            return crc;
        crc = static_cast<std::uint32_t>(crc32(crc, buffer.data(), static_cast<uInt>(*got)));
        at += *got;
    }
}

// Creates the archive and its product copy, under their temporary names, and begins its
// entry; false when either could not be created (the result says why).
bool StartPack(PackJob& job, const FilePlan& plan, const PublishInputs& inputs)
{
    FileResult& result = job.result;
    result.strFileName = plan.file.m_strFileName;
    result.strArchive = plan.file.m_strFileTitle + ".zip";
    result.decision = plan.decision;
    const std::string temporaryName = TemporaryArchiveName(job.nJob);
    const std::string testTemporary = InFolder(inputs.strTestDir, temporaryName);
    const std::string productTemporary = InFolder(inputs.strProductDir, temporaryName);
    job.writer = ZipWriter::CreateNew(testTemporary, productTemporary, inputs.strCodepage,
                                      inputs.compression.value_or(Compression::Standard));
    if (!job.writer) {
        ZipCause cause = ZipWriter::LastErrorCause();
        const bool copy = cause.archive == productTemporary;
        if (copy)
            platform::RemoveFile(testTemporary);  // ours, created just before the copy failed
        result.ok = false;
        result.failure = {copy ? FailureKind::ArchiveNotCopied : FailureKind::ArchiveNotCreated, result.strFileName,
                          copy ? InFolder(inputs.strProductDir, result.strArchive)
                               : InFolder(inputs.strTestDir, result.strArchive),
                          cause.system, std::move(cause)};
        return false;
    }
    // A failure to begin is reported again by FinishFile, where every outcome is handled.
    SourceCheck check{ListedSource{plan.file.m_nFileSize, plan.file.m_nLastWriteTime}, inputs.examineSource};
    return job.writer->BeginFile(plan.file.m_strFileName, plan.file.m_strFilePath, check) == ZipWriter::kOk;
}

// Completes the archive and its product copy. Each takes its own name only once it is whole,
// so an archive under its name is always complete; a failed archive is removed from both.
void FinishPack(PackJob& job, const PublishInputs& inputs)
{
    FileResult& result = job.result;
    if (!job.writer)
        return;  // never created; StartPack said why
    const std::string temporaryName = TemporaryArchiveName(job.nJob);
    const std::string testTemporary = InFolder(inputs.strTestDir, temporaryName);
    const std::string testPath = InFolder(inputs.strTestDir, result.strArchive);
    const std::string productTemporary = InFolder(inputs.strProductDir, temporaryName);
    const std::string productPath = InFolder(inputs.strProductDir, result.strArchive);
    std::uint32_t code = job.writer->FinishFile();
    ZipCause cause = ZipWriter::LastErrorCause();
    const std::uint32_t closeCode = job.writer->Close();
    if (const auto entry = job.writer->LastEntry()) {
        result.nSourceCrc = entry->crc;
        result.nSourceSize = entry->size;
    }
    result.nArchiveSize = job.writer->BytesWritten();
    job.writer.reset();
    if (code == ZipWriter::kOk && closeCode != ZipWriter::kOk) {
        code = closeCode;
        cause = ZipWriter::LastErrorCause();
    }
    if (code != ZipWriter::kOk) {
        // A broken archive must not stay where it could be shipped; both files are ours.
        platform::RemoveFile(testTemporary);
        platform::RemoveFile(productTemporary);
        result.ok = false;
        if (cause.archive == productTemporary) {
            result.failure = {FailureKind::ArchiveNotCopied, result.strFileName, productPath, cause.system,
                              std::move(cause)};
            return;
        }
        // The writer's codes tell the name, the source and the archive apart.
        const FailureKind kind = code == ZipWriter::kBadArgument ? FailureKind::EntryNameRejected
                                 : cause.kind == ZipCauseKind::SourceChanged ? FailureKind::SourceStillWritten
                                 : code == ZipWriter::kOpenFailed ? FailureKind::SourceNotRead
                                                                  : FailureKind::ArchiveNotWritten;
        result.failure = {kind, result.strFileName, testPath, cause.system, std::move(cause)};
        return;
    }

    if (inputs.measureArchives)
        result.archiveCrc = FileCrc32(testTemporary);  // none when it cannot be read: not worth failing for
    platform::SysError error;
    if (!platform::RenameFile(testTemporary, testPath, &error)) {
        platform::RemoveFile(testTemporary);  // best effort: the failure below is what the user must see
        platform::RemoveFile(productTemporary);
        result.ok = false;
        result.failure = {FailureKind::ArchiveNotPlaced, result.strFileName, testPath, error.message};
        return;
    }
    if (!platform::RenameFile(productTemporary, productPath, &error)) {
        platform::RemoveFile(productTemporary);
        result.ok = false;
        result.failure = {FailureKind::ArchiveNotPlaced, result.strFileName, productPath, error.message};
    }
}

// The files to pack, as indexes into the plans, largest first; the unchanged ones are counted.
std::vector<std::size_t> FilesToPack(const std::vector<FilePlan>& plans, PublishReport& report)
{
    std::vector<std::size_t> work;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (plans[i].decision == FileDecision::Unchanged) {
            ++report.nUnchanged;
            report.unchanged.push_back(plans[i].file.m_strFileName);
            report.unchangedTotals.push_back({plans[i].file.m_nFileSize, plans[i].crc});
            continue;
        }
        work.push_back(i);
    }
    // Stable, so equal sizes keep listing order and every run schedules alike.
    std::stable_sort(work.begin(), work.end(), [&plans](std::size_t a, std::size_t b) {
        return plans[a].file.m_nFileSize > plans[b].file.m_nFileSize;
    });
    return work;
}

// One pool for every file, largest first: the threads share a large file's blocks until none
// is left to take, and meanwhile or afterwards take the smaller files.
class PackPool {
public:
    PackPool(const PublishInputs& inputs, const std::vector<FilePlan>& plans, std::vector<PackJob>& jobs,
             ProgressTally& tally)
        : m_inputs(inputs), m_plans(plans), m_jobs(jobs), m_tally(tally) {}

    // One thread's work, until no job is left or the run is asked to stop.
    void Work();

    bool Stopping() const { return m_inputs.stopRequest && m_inputs.stopRequest->load(); }

private:
    PackJob* Take(bool& opening);
    bool ReadAgain(PackJob& job);
    bool Leave(PackJob& job, const std::optional<ZipWriter::PackedBlock>& block);
    void Tell(PackJob& job, std::uint64_t bytes, bool finished);

    const PublishInputs& m_inputs;
    const std::vector<FilePlan>& m_plans;
    std::vector<PackJob>& m_jobs;
    ProgressTally& m_tally;
    std::mutex m_jobsMutex;
    std::vector<PackJob*> m_active;  // begun and not yet finished
    std::size_t m_nextJob = 0;
};

// A begun job with blocks left, else the next job (opening it); null when none is left.
PackJob* PackPool::Take(bool& opening)
{
    std::lock_guard lock(m_jobsMutex);
    if (Stopping())
        return nullptr;
    PackJob* job = nullptr;
    for (PackJob* j : m_active) {
        if (j->started && !j->exhausted) {
            job = j;
            break;
        }
    }
    if (!job) {
        if (m_nextJob == m_jobs.size())
            return nullptr;
        job = &m_jobs[m_nextJob++];
        m_active.push_back(job);
        opening = true;
    }
    ++job->nPacking;
    return job;
}

// A file that changed while it was read is packed again from its start, under the same
// temporary names (its failed archives are gone), while reads are left: true, with the job
// back among the active ones and this thread inside it, to open it again.
bool PackPool::ReadAgain(PackJob& job)
{
    if (job.result.ok || job.result.failure.kind != FailureKind::SourceStillWritten)
        return false;
    std::lock_guard lock(m_jobsMutex);
    if (job.nAttempt + 1 >= kSourceReads || Stopping())
        return false;
    ++job.nAttempt;
    job.result = FileResult{};
    job.started = false;
    job.exhausted = false;
    job.nPacking = 1;
    m_active.push_back(&job);
    return true;
}

// True when this thread is the one to finish the job.
bool PackPool::Leave(PackJob& job, const std::optional<ZipWriter::PackedBlock>& block)
{
    std::lock_guard lock(m_jobsMutex);
    if (!block || block->last)
        job.exhausted = true;
    // The last thread to leave an exhausted job finishes it.
    const bool finish = --job.nPacking == 0 && job.exhausted;
    if (finish)
        m_active.erase(std::find(m_active.begin(), m_active.end(), &job));
    return finish;
}

// Bytes of a job are counted as its blocks are packed, the rest when it is finished, so the
// total ends at the listing's sum whatever the files did meanwhile.
void PackPool::Tell(PackJob& job, std::uint64_t bytes, bool finished)
{
    const ProgressCallback& progress = m_tally.progress;
    const FileCallback& fileDone = m_tally.fileDone;
    if (!progress && !(finished && fileDone))
        return;
    std::lock_guard lock(m_tally.mutex);
    if (finished && fileDone)
        fileDone(job.result);
    if (!progress)
        return;
    m_tally.AddArchive(job.nPlan, bytes, finished);
    m_tally.Tell();
}

void PackPool::Work()
{
    PackJob* again = nullptr;  // a job this thread is to open once more
    for (;;) {
        bool opening = again != nullptr;
        PackJob* job = again ? again : Take(opening);
        again = nullptr;
        if (!job)
            return;
        bool packable = true;
        if (opening) {
            packable = StartPack(*job, m_plans[job->nPlan], m_inputs);
            std::lock_guard lock(m_jobsMutex);
            job->started = true;
            job->exhausted = !packable;
        }
        std::optional<ZipWriter::PackedBlock> block;
        if (packable)
            block = job->writer->PackBlock();
        if (Leave(*job, block)) {
            if (Stopping())
                return;  // left open for AbandonUnfinished: a stopped run finishes no archive
            FinishPack(*job, m_inputs);
            if (ReadAgain(*job)) {
                again = job;
                continue;
            }
            Tell(*job, 0, true);
        } else if (block) {
            Tell(*job, block->bytesRead, false);
        }
    }
}

// Runs the pool on as many threads as are wanted and have work: no more than the blocks and
// small files there are.
void RunPool(PackPool& pool, unsigned nJobs, std::size_t units)
{
    unsigned jobsWanted = nJobs ? nJobs : std::max(1u, std::thread::hardware_concurrency());
    const auto nThreads = static_cast<unsigned>(std::min<std::size_t>(jobsWanted, units));
    if (nThreads <= 1) {
        pool.Work();
    } else {
        std::vector<std::jthread> threads;
        threads.reserve(nThreads);
        try {
            for (unsigned j = 0; j < nThreads; ++j)
                threads.emplace_back([&pool] { pool.Work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: the ones running, or this one, do the rest.
            if (threads.empty())
                pool.Work();
        }
    }
}

// The archives a stopped run left open are closed and removed from both folders, unfinished.
void AbandonUnfinished(const PublishInputs& inputs, std::vector<PackJob>& jobs)
{
    for (PackJob& job : jobs) {
        if (!job.writer)
            continue;
        job.writer.reset();
        const std::string temporaryName = TemporaryArchiveName(job.nJob);
        platform::RemoveFile(InFolder(inputs.strTestDir, temporaryName));  // ours; a leftover is cleared next run
        platform::RemoveFile(InFolder(inputs.strProductDir, temporaryName));
        job.abandoned = true;
    }
}

// Moved straight into the report in listing order: on 20,000 files a copy in between, or a
// list grown by doubling, costs more in fresh pages than the results are worth.
void ReportResults(const std::vector<FilePlan>& plans, std::vector<PackJob>& jobs, PublishReport& report)
{
    constexpr std::size_t kNoJob = static_cast<std::size_t>(-1);
    std::vector<std::size_t> jobOfPlan(plans.size(), kNoJob);
    for (std::size_t n = 0; n < jobs.size(); ++n) {
        if (jobs[n].started && !jobs[n].abandoned)  // a stopped run never reached the others
            jobOfPlan[jobs[n].nPlan] = n;
    }
    report.files.reserve(report.files.size() + jobs.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        if (plans[i].decision == FileDecision::Unchanged || jobOfPlan[i] == kNoJob)
            continue;
        report.files.push_back(std::move(jobs[jobOfPlan[i]].result));
    }
}

}  // namespace

void PackFiles(const PublishInputs& inputs, const std::vector<FilePlan>& plans, ProgressTally& tally,
               PublishReport& report)
{
    const std::vector<std::size_t> work = FilesToPack(plans, report);
    if (tally.progress) {
        std::lock_guard lock(tally.mutex);
        tally.Tell();
    }

    std::vector<PackJob> jobs(work.size());
    std::size_t units = 0;
    for (std::size_t n = 0; n < work.size(); ++n) {
        jobs[n].nPlan = work[n];
        jobs[n].nJob = n;
        const std::uint64_t size = plans[work[n]].file.m_nFileSize;
        units += size >= ZipWriter::kBlockThreshold ? (size + ZipWriter::kBlockSize - 1) / ZipWriter::kBlockSize : 1;
    }
    PackPool pool(inputs, plans, jobs, tally);
    RunPool(pool, inputs.nJobs, units);
    AbandonUnfinished(inputs, jobs);
    ReportResults(plans, jobs, report);
    // Whenever it came, a stop keeps app.xml out: the user was told the folders stay incomplete.
    if (pool.Stopping())
        report.failures.push_back({FailureKind::StopRequested, {}, {}, {}});
}

}  // namespace ferrowind
