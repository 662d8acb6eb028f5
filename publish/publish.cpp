#include "publish.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <new>
#include <utility>

#include "app_xml_writer.h"
#include "clear_directory.h"
#include "file.h"
#include "pack_pipeline.h"
#include "package_step.h"
#include "publish_checks.h"
#include "publish_inputs.h"
#include "publish_lock.h"
#include "publish_progress.h"

namespace ferrowind {

namespace {

void AppendFailures(std::vector<Failure>& to, std::vector<Failure> from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

void AppendWarnings(std::vector<Warning>& to, std::vector<Warning> from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The selection's refusals, left-out names and warnings go into the report; its files stay.
void ReportSelection(SourceSelection& selection, PublishReport& report)
{
    report.refusals = std::move(selection.refusals);
    report.excluded = std::move(selection.excluded);
    report.skippedFolders = std::move(selection.skippedFolders);
    report.skippedOthers = std::move(selection.skippedOthers);
    AppendWarnings(report.warnings, std::move(selection.warnings));
}

// The plan's removals, contents check and warnings go into the report; false, with its
// refusals there, when the plan refuses the publish.
bool ReportPlan(ReleasePlan& plan, PublishReport& report)
{
    report.removed = std::move(plan.removed);
    report.contents = plan.contents;
    AppendWarnings(report.warnings, std::move(plan.warnings));
    if (plan.refusals.empty())
        return true;
    report.refusals = std::move(plan.refusals);
    return false;
}

// False, with the refusal in the report, when another run holds the folders.
bool TakeLock(const PublishInputs& inputs, PublishLock& lock, PublishReport& report)
{
    if (auto busy = TakePublishLock(inputs.strToolDir,
                                    {{PublishField::TestDir, inputs.strTestDir},
                                     {PublishField::ProductDir, inputs.strProductDir},
                                     {PublishField::FullPackageDir, WritesPackage(inputs) ? inputs.strFullPackageDir
                                                                                          : std::string()}},
                                    lock)) {
        report.refusals.push_back(std::move(*busy));
        return false;
    }
    return true;
}

void ClearPublishingDirectories(const PublishInputs& inputs, PublishReport& report)
{
    AppendFailures(report.failures, ClearDirectory(inputs.strTestDir, false));
    AppendFailures(report.failures, ClearDirectory(inputs.strProductDir, false));
}

// A folder holding app.xml is a complete release: the manifest goes in last, and not at all
// after a failure, so a run that did not finish never looks finished. False when none or
// only one was written.
bool WriteManifests(const PublishInputs& inputs, const std::vector<CLocalFileInfo>& inventory,
                    const CReleaseManifest& previous, PublishReport& report)
{
    if (!report.failures.empty() || report.FailedCount() != 0)
        return false;
    // A stop that came after the last archive, before the first manifest, still keeps them out.
    if (inputs.stopRequest && inputs.stopRequest->load()) {
        report.failures.push_back({FailureKind::StopRequested, {}, {}, {}});
        return false;
    }
    for (const auto& [dir, url] : {std::pair{&inputs.strTestDir, &inputs.strTestUrl},
                                   std::pair{&inputs.strProductDir, &inputs.strProductUrl}}) {
        const SaveResult saved = WriteAppXml(*dir, *url, inputs.fields, inventory, previous.m_arrRunExe);
        if (!saved) {
            const FailureKind kind = saved.step == SaveStep::CreateTemporary ? FailureKind::ManifestNotCreated
                                     : saved.step == SaveStep::Replace      ? FailureKind::ManifestNotReplaced
                                                                            : FailureKind::ManifestNotWritten;
            report.failures.push_back({kind, {}, saved.path, saved.reason});
            return false;  // the product folder too stays without one: the run failed
        }
    }
    return true;
}

// Whether the run may give `files` new times: consent given up front, or asked now.
bool RetimeConsented(const PublishInputs& inputs, const std::vector<FilePlan>& files)
{
    if (files.empty())
        return false;
    if (inputs.retime)
        return true;
    if (!inputs.askRetime)
        return false;
    std::vector<std::string> names;
    for (const FilePlan& file : files)
        names.push_back(file.file.m_strFileName);
    return inputs.askRetime(names);
}

// The time the files get: now, or a second past the latest time clients have when that is at
// most two seconds ahead (a file published within the second it was recorded in); a time
// further ahead is no clock to follow, and the warning stays.
std::int64_t RetimeTo(const std::vector<FilePlan>& files)
{
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto local = ParseTimeString(TimeString(now));
    std::int64_t to = now;
    for (const FilePlan& file : files) {
        const auto previous = ParseTimeString(file.strPreviousTime);
        if (local && previous && *previous >= *local && *previous - *local < 2)
            to = std::max(to, now + (*previous - *local) + 1);
    }
    return to;
}

// The one write into the source folder, and only with consent: an updater that compares
// times fetches a file only when its time is later than the one it holds. False, with a
// failure for each file that refused, when any did; the files given the time are listed.
bool RetimeFiles(const std::vector<FilePlan>& files, PublishReport& report)
{
    const std::int64_t to = RetimeTo(files);
    bool ok = true;
    for (const FilePlan& plan : files) {
        const CLocalFileInfo& file = plan.file;
        platform::SysError error;
        if (platform::SetLastWriteTime(file.m_strFilePath, to, &error)) {
            report.retimed.push_back(file.m_strFileName);
        } else {
            report.failures.push_back({FailureKind::SourceNotRetimed, file.m_strFileName, file.m_strFilePath, error.message});
            ok = false;
        }
    }
    if (!report.retimed.empty())
        report.strRetimedTo = TimeString(to);
    return ok;
}

void PublishSteps(const PublishInputs& given, const CReleaseManifest& previous,
                  const ProgressCallback& progress, const FileCallback& fileDone, PublishReport& report)
{
    const PublishInputs inputs = Normalized(given);
    // Listed once (again after new times): the source lies outside both publishing
    // directories (checked), so clearing them and writing the manifests cannot change what
    // this listing saw.
    SourceSelection selection = SelectSources(inputs);
    ReportSelection(selection, report);
    if (!report.refusals.empty())
        return;
    // Held to the end: another run clearing these folders now would take this one's files.
    PublishLock lock;
    if (!TakeLock(inputs, lock, report))
        return;
    // An upload marks a server folder before it locks it: one marked since the checks is
    // refused now, under the lock, before anything is cleared.
    for (const auto& [field, dir] : {std::pair{PublishField::TestDir, &inputs.strTestDir},
                                     std::pair{PublishField::ProductDir, &inputs.strProductDir}}) {
        if (auto server = CheckNoServerFolder(field, *dir)) {
            report.refusals.push_back(std::move(*server));
            return;
        }
    }
    std::vector<CLocalFileInfo> inventory = std::move(selection.files);
    ReleasePlan plan = PlanRelease(inputs, inventory, previous);
    if (plan.refusals.empty()) {
        const std::vector<FilePlan> stale = FilesToRetime(plan);
        if (RetimeConsented(inputs, stale)) {
            // A stop asked for while the question was open leaves the source as it was.
            if (inputs.stopRequest && inputs.stopRequest->load()) {
                report.failures.push_back({FailureKind::StopRequestedUntouched, {}, {}, {}});
                ReportPlan(plan, report);
                return;
            }
            // The time string goes into app.xml, so the files are listed and planned anew;
            // the report starts again with what that listing and plan say.
            PublishReport retimed;
            retimed.compression = report.compression;
            if (!RetimeFiles(stale, retimed)) {
                // Nothing is published: the consent was for a release with new times.
                report.failures = std::move(retimed.failures);
                report.retimed = std::move(retimed.retimed);
                report.strRetimedTo = std::move(retimed.strRetimedTo);
                ReportPlan(plan, report);
                return;
            }
            report = std::move(retimed);
            selection = SelectSources(inputs);
            ReportSelection(selection, report);
            if (!report.refusals.empty())
                return;
            inventory = std::move(selection.files);
            plan = PlanRelease(inputs, inventory, previous);
        }
    }
    if (!ReportPlan(plan, report))
        return;
    // Planning can read gigabytes: a stop asked for meanwhile keeps the release the folders hold.
    if (inputs.stopRequest && inputs.stopRequest->load()) {
        report.failures.push_back({FailureKind::StopRequestedUntouched, {}, {}, {}});
        return;
    }

    ClearPublishingDirectories(inputs, report);
    const std::vector<FilePlan>& plans = plan.files;
    ProgressTally tally{progress, fileDone};
    const bool package = WritesPackage(inputs);
    if (!inputs.strFullPackageDir.empty() && !HasPackageFolder(inputs))
        report.strPackageFolderMissing = inputs.strFullPackageDir;
    tally.Plan(plans, package);
    PackFiles(inputs, plans, tally, report);
    if (!WriteManifests(inputs, inventory, previous, report))
        return;
    if (package)
        WritePackage(inputs, plans, plan.contents, tally, report);
}

}  // namespace

PublishReport Publish(const PublishInputs& inputs, const CReleaseManifest& previous,
                      const ProgressCallback& progress, const FileCallback& fileDone)
{
    PublishReport report;
    report.compression = inputs.compression.value_or(Compression::Standard);
    try {
        PublishSteps(inputs, previous, progress, fileDone, report);
    } catch (const std::bad_alloc&) {
        // Whatever was done so far stays reported; the run must not look like a success.
        report.failures.push_back({FailureKind::OutOfMemory, {}, {}, {}});
    }
    return report;
}

}  // namespace ferrowind
