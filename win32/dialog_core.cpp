#include "dialog_core.h"

#include <cstdio>
#include <exception>
#include <iterator>

#include "publish.h"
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

PublishOutcome RunPublish(const PublishForm& form, const std::string& toolDir,
                          const CReleaseManifest& previous,
                          const std::function<void(const PublishStatus&)>& progress)
{
    PublishInputs inputs;
    inputs.strToolDir = toolDir;
    inputs.strSourceDir = form.strSourceDir;
    inputs.strTestDir = form.strTestDir;
    inputs.strProductDir = form.strProductDir;
    inputs.fields.strProgramName = form.strProgramName;
    inputs.fields.strMinVer = form.strMinVer;
    inputs.fields.strMaxVer = form.strMaxVer;

    const auto forward = [&progress](const PublishProgress& p) {
        if (progress)
            progress({p.nFilesDone, p.nFilesTotal, p.nBytesDone, p.nBytesTotal});
    };
    PublishReport report;
    try {
        report = Publish(inputs, previous, forward);
    } catch (const std::exception& e) {
        report.failures.push_back(std::string("publish stopped: ") + e.what());
    }

    PublishOutcome outcome;
    if (report.refusal) {
        outcome.strRefusal = FieldLabel(report.refusal->field) + "：" + report.refusal->strMessage;
        outcome.lines.push_back(*outcome.strRefusal);
        return outcome;
    }
    outcome.lines.push_back(report.Summary());
    for (const auto& failure : report.failures)
        outcome.lines.push_back(failure);
    return outcome;
}

namespace {

// Sizes in binary units with one decimal, bytes as a whole number.
std::string DataSize(std::uint64_t bytes)
{
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

}  // namespace

std::string ProgressText(const PublishStatus& status)
{
    return std::to_string(status.nFilesDone) + " / " + std::to_string(status.nFilesTotal) +
           " files, " + DataSize(status.nBytesDone) + " / " + DataSize(status.nBytesTotal);
}

int ProgressPosition(const PublishStatus& status)
{
    if (status.nBytesTotal > 0)
        return static_cast<int>(status.nBytesDone * kProgressSteps / status.nBytesTotal);
    if (status.nFilesTotal > 0)
        return static_cast<int>(status.nFilesDone * kProgressSteps / status.nFilesTotal);
    return 0;
}

}  // namespace ferrowind::win32
