#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "promote.h"
#include "publish.h"
#include "verify_archive.h"

// Everything a publisher dialog shows, in the dialogs' language (Simplified Chinese), as
// UTF-8. No UI toolkit here: every dialog front end draws its texts from this one table.

namespace ferrowind {

// The fixed texts of the form, its about box and its publish feedback.
enum class DialogTextId {
    Caption,             // the form's and the message boxes' title
    OkButton,
    CancelButton,
    PublishButton,
    SourceDirLabel,
    TestDirLabel,
    ProductDirLabel,
    FullPackageLabel,
    ProgramNameLabel,
    MinVersionLabel,
    MaxVersionLabel,
    DownloadUrlLabel,
    AboutMenuItem,       // the window-menu entry; "&" marks its access key
    AboutCaption,
    AboutVersion,
    AboutTagline,
    Publishing,          // while a publish runs
    ClosingAfterPublish, // the dialog was asked to close during a publish
    VerifyButton,
    PromoteButton,
    StopQuestion,        // 取消 pressed during a publish
    CloseQuestion,       // the window asked to close during a publish
    Stopping,            // a stop was asked for; the publish is ending
    Verifying,
    Promoting,
    ChooseToolDirectory, // the folder chooser's title, where no tool directory was found
};

// The text for `id`; never empty.
std::string DialogText(DialogTextId id);

// The form's title: the tool's name and the tool directory it works in.
std::string RenderCaption(const std::string& toolDir);

// A clause for the outcome line: the default folders a publish made because they were missing.
std::string RenderFoldersMade(const std::vector<std::string>& folders);

// A clause for the outcome line: the tool directory's app.xml had changed on disk and was read
// again as the previous release before the publish.
std::string RenderPreviousReleaseReread();

// A clause for the outcome line when a stop was asked for but came after the archives were
// finished: app.xml was written and the release is complete. Empty when the stop was taken or
// none was asked for.
std::string RenderStopCameLate(const PublishReport& report, bool stopAsked);

// One publishing folder as 校验 found it.
struct FolderCheck {
    PublishField field = PublishField::TestDir;  // which folder of the form
    std::string strDir;
    VerifyReport report;  // VerifyPublishingDirectory's
};

// What 校验 found: a line for the whole, then each folder's problems, then its notes.
std::vector<std::string> RenderVerify(const std::vector<FolderCheck>& checks);

// The question a publish asks when files differ from the last release but their times are not
// later, naming them: yes gives them the current time before the release is made.
std::string RenderRetimeQuestion(const std::vector<std::string>& files);

// The question 转正 asks first, naming the product folder whose app.xml is to become the tool
// directory's.
std::string RenderPromoteQuestion(const std::string& productDir);

// How a promote ended: one line, then the problems found when the product folder was no
// complete release, or the notes verify made of it.
std::vector<std::string> RenderPromote(const PromoteResult& result, const std::string& productDir);

// The refusal as one message: the field's name as the form shows it, then why, with the
// paths and names it holds filled in.
std::string RenderRefusal(const Refusal& refusal);

// Every refusal of one publish, one a line.
std::string RenderRefusals(const std::vector<Refusal>& refusals);

// A warning as one clause.
std::string RenderWarning(const Warning& warning);

// The failure as one line: the source file first for a file's failure, then what could not
// be done to which path, then the system's error text. A file the archive writer could not
// pack is explained from its cause, in the dialogs' words.
std::string RenderFailure(const Failure& failure);

// The outcome line of a finished publish: first whether the release is complete (发布完成…,
// 发布不完整…, 发布已停止…), then archives written, files unchanged, files failed,
// files excluded and subfolders skipped when any were, the compression when not standard,
// then every warning.
std::string RenderOutcome(const PublishReport& report);

// Files and bytes done of the total, for a progress bar.
std::string RenderProgress(const PublishProgress& progress);

// Where a progress bar of 0 to kProgressSteps stands: by bytes, by files when there are none.
inline constexpr int kProgressSteps = 1000;
int ProgressPosition(const PublishProgress& progress);
// Where the bar stands once a publish has ended: at what its last progress counted, so a stopped
// or failed run shows what was done; full when there was nothing to count and the release is complete.
int FinishedPosition(const PublishProgress& last, bool releaseComplete);

// A publish that could not be started, with the system's reason.
std::string RenderNotStarted(const std::string& reason);

// Stands for `count` more lines left out of a shortened list.
std::string RenderMoreLines(std::size_t count);

// A byte count for a person: bytes below 1 KiB, else one decimal and an IEC unit.
std::string RenderDataSize(std::uint64_t bytes);

// Why an archive could not be read, as a clause (“没有结束记录”); empty for None.
std::string RenderZipProblem(const ZipProblem& problem);

// A finding of verify (校验) or promote (转正) as one line: the file first, then what.
std::string RenderVerifyFinding(const VerifyFinding& finding);

// Why a promote stopped other than for the product folder's findings, as one line.
std::string RenderPromoteFailure(const PromoteFailure& failure);

}  // namespace ferrowind
