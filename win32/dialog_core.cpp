/*
 * Stands between the dialog's plain values and the publish core: each call passes its arguments on
 * and brings the answer back as values or rendered text. RunPublish, RunVerify and RunPromote also
 * turn a std::exception into an outcome line, because the dialog runs them on a worker thread,
 * where an escaping exception would end the program.
 */
#include "dialog_core.h"

#include <exception>

#include "default_folders.h"
#include "promote.h"
#include "publish.h"
#include "publish_settings.h"
#include "tool_directory.h"
#include "verify_archive.h"

namespace ferrowind::win32 {

std::string ToolDirectory(const std::string* argument)
{
    return argument ? ToolDirectoryFromArgument(*argument) : GetToolDirectory();
}

std::string WorkspacePath(const std::string& toolDir, const char* leaf)
{
    return toolDir + "\\" + leaf;
}

PreviousRelease LoadPreviousRelease(const std::string& toolDir)
{
    return ReadPreviousRelease(toolDir);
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
    // The pointer is copied, not the flag, so a stop set during the run can be seen; the flag must
    // outlive this call.
    inputs.stopRequest = form.stopRequest;
    inputs.askRetime = form.askRetime;

    const auto forward = [&progress](const PublishProgress& p) {
        // Calling an empty std::function would throw, so a caller may pass none.
        if (progress)
            progress({p.nFilesDone, p.nFilesTotal, p.nBytesDone, p.nBytesTotal});
    };
    PublishReport report;
    // Declared outside the try, so folders recorded before an exception can still be named in the
    // outcome line.
    std::vector<std::string> made;
    try {
        report = PublishMakingFolders(
            MissingDefaultFolders(toolDir, {form.strTestDir, form.strProductDir, form.strFullPackageDir}),
            [&] { return PublishFromForm(inputs, form.strDownloadAddress, previous, forward); }, made);
    } catch (const std::exception& e) {
        report.failures.push_back({FailureKind::Stopped, {}, {}, e.what()});
    }

    PublishOutcome outcome;
    if (!report.refusals.empty()) {
        outcome.strRefusal = RenderRefusals(report.refusals);
        for (const Refusal& r : report.refusals)
            outcome.lines.push_back(RenderRefusal(r));
        // Leaves releaseComplete false. The dialog shows strRefusal in a message box and the lines
        // in its outcome field.
        return outcome;
    }
    outcome.releaseComplete = report.ReleaseComplete();
    std::string line = RenderOutcome(report);
    if (form.previousReread)
        line += "；" + RenderPreviousReleaseReread();
    if (!made.empty())
        line += "；" + RenderFoldersMade(made);
    // The flag is read only now, after the publish has ended, and a null pointer counts as no
    // stop.
    if (const std::string late = RenderStopCameLate(report, form.stopRequest && *form.stopRequest); !late.empty())
        line += "；" + late;
    outcome.lines.push_back(std::move(line));
    for (const auto& failure : report.AllFailures())
        outcome.lines.push_back(RenderFailure(failure));
    return outcome;
}

PublishProgress ToProgress(const PublishStatus& status)
{
    // Filled by position, as in RunPublish's reverse conversion: reordering the fields of either
    // struct would swap counts without a compile error.
    return {status.nFilesDone, status.nFilesTotal, status.nBytesDone, status.nBytesTotal};
}

std::vector<std::string> RunVerify(const std::string& testDir, const std::string& productDir)
{
    try {
        // Braces evaluate left to right, so the test folder is checked first; an exception from
        // either check replaces both results with the single line below.
        return RenderVerify({{PublishField::TestDir, testDir, VerifyPublishingDirectory(testDir)},
                             {PublishField::ProductDir, productDir, VerifyPublishingDirectory(productDir)}});
    } catch (const std::exception& e) {
        return {RenderNotStarted(e.what())};
    }
}

std::vector<std::string> RunPromote(const std::string& toolDir, const std::string& productDir)
{
    try {
        return RenderPromote(Promote(toolDir, productDir), productDir);
    } catch (const std::exception& e) {
        return {RenderNotStarted(e.what())};
    }
}

}  // namespace ferrowind::win32
