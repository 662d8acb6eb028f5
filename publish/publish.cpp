#include "publish.h"

#include <iterator>
#include <new>
#include <utility>

#include "app_xml_writer.h"
#include "clear_directory.h"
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

void PublishSteps(const PublishInputs& given, const CReleaseManifest& previous,
                  const ProgressCallback& progress, const FileCallback& fileDone, PublishReport& report)
{
    const PublishInputs inputs = Normalized(given);
    // Listed once: the source lies outside both publishing directories (checked), so
    // clearing them and writing the manifests cannot change what this listing saw.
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
    const std::vector<CLocalFileInfo> inventory = std::move(selection.files);
    ReleasePlan plan = PlanRelease(inputs, inventory, previous);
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
