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
};

// The text for `id`; never empty.
std::string DialogText(DialogTextId id);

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

// The outcome line of a finished publish: archives written, files unchanged, files failed,
// files excluded and subfolders skipped when any were, the compression when not standard,
// then every warning.
std::string RenderOutcome(const PublishReport& report);

// Files and bytes done of the total, for a progress bar.
std::string RenderProgress(const PublishProgress& progress);

// Where a progress bar of 0 to kProgressSteps stands: by bytes, by files when there are none.
inline constexpr int kProgressSteps = 1000;
int ProgressPosition(const PublishProgress& progress);

// A publish that could not be started, with the system's reason.
std::string RenderNotStarted(const std::string& reason);

// Stands for `count` more lines left out of a shortened list.
std::string RenderMoreLines(std::size_t count);

// A byte count for a person: bytes below 1 KiB, else one decimal and an IEC unit.
std::string RenderDataSize(std::uint64_t bytes);

// A finding of verify (校验) or promote (转正) as one line: the file first, then what.
std::string RenderVerifyFinding(const VerifyFinding& finding);

// Why a promote stopped other than for the product folder's findings, as one line.
std::string RenderPromoteFailure(const PromoteFailure& failure);

}  // namespace ferrowind
