#include "dialog_core.h"

#include <exception>

#include "publish.h"
#include "settings.h"
#include "tool_directory.h"

namespace ferrowind::win32 {

std::string ToolDirectory()
{
    return GetToolDirectory();
}

std::string WorkspacePath(const std::string& toolDir, const char* leaf)
{
    return toolDir + "\\" + leaf;
}

CReleaseManifest LoadPreviousRelease(const std::string& toolDir)
{
    return LoadAppXml(WorkspacePath(toolDir, "app.xml"));
}

std::string SavedDownloadAddress(const std::string& toolDir)
{
    return AddressFieldText(toolDir);
}

PublishOutcome RunPublish(const PublishForm& form, const std::string& toolDir,
                          const CReleaseManifest& previous,
                          const std::function<void(const PublishStatus&)>& progress)
{
    PublishInputs inputs;
    inputs.strToolDir = toolDir;
    inputs.strSourceDir = form.strSourceDir;
    inputs.strTestDir = form.strTestDir;
    inputs.strProductDir = form.strProductDir;
    inputs.strFullPackageDir = form.strFullPackageDir;
    inputs.fields.strProgramName = form.strProgramName;
    inputs.fields.strMinVer = form.strMinVer;
    inputs.fields.strMaxVer = form.strMaxVer;

    const auto forward = [&progress](const PublishProgress& p) {
        if (progress)
            progress({p.nFilesDone, p.nFilesTotal, p.nBytesDone, p.nBytesTotal});
    };
    PublishReport report;
    try {
        report = PublishFromForm(inputs, form.strDownloadAddress, previous, forward);
    } catch (const std::exception& e) {
        report.failures.push_back({FailureKind::Stopped, {}, {}, e.what()});
    }

    PublishOutcome outcome;
    if (!report.refusals.empty()) {
        outcome.strRefusal = RenderRefusals(report.refusals);
        for (const Refusal& r : report.refusals)
            outcome.lines.push_back(RenderRefusal(r));
        return outcome;
    }
    outcome.lines.push_back(RenderOutcome(report));
    for (const auto& failure : report.AllFailures())
        outcome.lines.push_back(RenderFailure(failure));
    return outcome;
}

PublishProgress ToProgress(const PublishStatus& status)
{
    return {status.nFilesDone, status.nFilesTotal, status.nBytesDone, status.nBytesTotal};
}

}  // namespace ferrowind::win32
