/*
 * Shows what a publish would do by running the selection and the planning, then printing their
 * results instead of packing. SelectWithSettings comes first, and its refusals end the run before
 * a plan exists; PlanRelease then compares the selected files with the previous release. The text
 * gathers in one stream, printed first as details and then, emptied in between, as the summary
 * line. With JSON output on, a document built from the same selection and plan follows.
 */
#include "publish_dry_run.h"

#include <cstddef>
#include <sstream>

#include "cli_json.h"
#include "cli_output.h"
#include "cli_texts.h"
#include "publish_output.h"

namespace ferrowind::cli {

int DryRun(PublishInputs in, const AddressSettings& given, const CReleaseManifest& previous)
{
    // The names, versions and URLs are printed from `in` only after this call: the caller hands
    // over the URL options apart, in `given`.
    const SourceSelection selection = SelectWithSettings(in, given);
    if (!selection.refusals.empty())
        return Refuse(selection.refusals);
    Warn(selection.warnings);
    std::ostringstream out;
    out << "program name: " << Shown(in.fields.strProgramName) << '\n'
        << "min version: " << Shown(in.fields.strMinVer) << '\n'
        << "max version: " << Shown(in.fields.strMaxVer) << '\n'
        << "test URL: " << Shown(in.strTestUrl) << '\n'
        << "product URL: " << Shown(in.strProductUrl) << '\n';
    for (const auto& name : selection.skippedFolders)
        out << "skipped " << Shown(name) << "/ (a folder: only files directly in the source are published)\n";
    for (const auto& name : selection.skippedOthers)
        out << "skipped " << Shown(name) << " (not a regular file: a fifo, socket or device is never published)\n";
    for (const auto& name : selection.excluded)
        out << "excluded " << Shown(name) << '\n';
    const ReleasePlan plan = PlanRelease(in, selection.files, previous);
    Warn(plan.warnings);
    // One slot for each FileDecision, indexed by its numeric value: the summary reads slot 0 as
    // new, 1 as changed, 2 as unchanged and 3 as changed by content. Reordering the enumerators
    // would mislabel the counts, and a fifth would be counted past the array's end.
    std::size_t counts[4] = {};
    for (const auto& file : plan.files) {
        ++counts[static_cast<int>(file.decision)];
        out << DecisionText(file.decision) << ' ' << Shown(file.file.m_strFileName) << " (file "
                  << file.file.m_strLastWriteTime;
        if (file.decision != FileDecision::New)
            out << ", previous " << (file.strPreviousTime.empty() ? "none" : Shown(file.strPreviousTime));
        out << ")\n";
    }
    for (const auto& name : plan.removed)
        out << "removed " << Shown(name) << " (named by the previous app.xml, no longer in the source)\n";
    // Listed, never touched: the dry run writes nothing, the source least of all.
    const std::vector<FilePlan> retime = in.retime ? FilesToRetime(plan) : std::vector<FilePlan>();
    for (const FilePlan& stale : retime)
        out << "would retime " << Shown(stale.file.m_strFileName) << " (file " << stale.file.m_strLastWriteTime
            << ": given the current time, it would be packed as changed)\n";
    PrintDetail(out);
    // Without emptying the stream, Print would repeat all the details ahead of the summary.
    out.str({});
    out << counts[0] << " new, " << counts[1] << " changed, " << counts[2] << " unchanged";
    if (counts[3] != 0)
        out << ", " << counts[3] << " changed by content";
    if (!plan.removed.empty())
        out << ", " << plan.removed.size() << " removed";
    if (!retime.empty())
        out << ", " << retime.size() << " to retime";
    if (!selection.excluded.empty())
        out << ", " << selection.excluded.size() << " excluded";
    if (!selection.skippedFolders.empty())
        out << ", " << selection.skippedFolders.size()
            << (selection.skippedFolders.size() == 1 ? " folder skipped" : " folders skipped");
    if (!selection.skippedOthers.empty())
        out << ", " << selection.skippedOthers.size()
            << (selection.skippedOthers.size() == 1 ? " other entry skipped" : " other entries skipped");
    if (!plan.contents.Checked())
        out << ", " << ContentsNotCheckedText(plan.contents);
    out << " (dry run)\n";
    Print(out);
    if (JsonOutput()) {
        PrintJson(PublishDryRunJson(selection, plan, in, plan.refusals.empty() ? kExitOk : kExitUsage));
        // The document already lists the plan's refusals, so Refuse prints only their text here;
        // true would add a second document.
        return plan.refusals.empty() ? kExitOk : Refuse(plan.refusals, false);
    }
    // The plan is shown whole, then what would refuse it.
    return plan.refusals.empty() ? kExitOk : Refuse(plan.refusals);
}

}  // namespace ferrowind::cli
