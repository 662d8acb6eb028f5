#pragma once

#include <string>
#include <vector>

#include "promote.h"
#include "publish.h"
#include "upload.h"
#include "verify_archive.h"
#include "zip_cause.h"
#include "zip_problem.h"

// What the command line says of a publish, in English. The core reports values; this words
// them, as dialog_texts/ words them for the dialogs.

namespace ferrowind {

// The refusal in English, one line without the field's name; names as PrintableText shows them.
std::string RefusalText(const Refusal& refusal);

// The warning in English, one line.
std::string WarningText(const Warning& warning);

// The failure in English, one line: the source file's name first for the packing kinds.
std::string FailureText(const Failure& failure);

// What the publish does with a file: "new", "changed", "unchanged",
// "changed (content differs from the last release)".
std::string DecisionText(FileDecision decision);

// Why the contents of unchanged files were not checked, as one clause ("contents not checked
// (...)"); empty when they were, or there was nothing to check.
std::string ContentsNotCheckedText(const ContentsCheck& contents);

// "N archives, M unchanged, K failed" ("1 archive"), then ", E excluded" and
// ", S folders skipped" and ", O other entries skipped" when any were, ", C changed by
// content", ", R removed" and why contents were not checked when so, ", compression fast" or
// ", compression smallest" when not standard, then the package's name, or why there is none.
std::string SummaryText(const PublishReport& report);

// A default publishing folder the run made because the tool directory had none.
std::string FolderMadeText(const std::string& folder);

// The report's AllFailures in English, one line each.
std::vector<std::string> FailureLines(const PublishReport& report);

// The folder a promote refusal names: "the product directory", "the tool directory".
std::string PromoteFieldText(PublishField field);

// The option that stands for a field on the command line: "--test", "--tool-dir".
std::string OptionText(PublishField field);

// What to do after a successful publish, one line each: upload each folder by adding, then promote.
std::vector<std::string> NextStepsText(const std::string& toolDir, const std::string& testDir,
                                       const std::string& productDir);

// An upload's refusal in English, one line; FolderIncomplete's problems follow it apart.
std::string UploadRefusalText(const UploadRefusal& refusal);

// An upload's failure in English, one line, without the file's name.
std::string UploadFailureText(const UploadFailure& failure);

// One file of an upload: "copied a.zip", "skipped b.zip (the same at DEST)", "FAILED ...".
std::string UploadFileText(const UploadFile& file, bool dryRun);

// "3 copied, 1 replaced, 5 skipped, 0 failed"; "would be" for a dry run.
std::string UploadSummaryText(const UploadReport& report);

// One temporary file of an ended upload taken out of DEST: "removed NAME (...)".
std::string UploadRemovedTemporaryText(const std::string& name, bool dryRun);
// Why `name` is no code page entry names may be written in, naming those that are.
std::string CodePageNotAcceptedText(const std::string& name);
// The archive writer's cause in English, one line; empty for None.
std::string ZipCauseText(const ZipCause& cause);

// The archive reader's account in English, as a clause ("no end record"); empty for None.
std::string ZipProblemText(const ZipProblem& problem);

// A finding's details as machine-read output gives them: the reader's account in English
// after the values, for the kinds that have one.
std::vector<std::string> VerifyFindingDetails(const VerifyFinding& finding);

// A finding of verify or promote in English, one line: the file it concerns, then what.
std::string VerifyFindingText(const VerifyFinding& finding);

// Why a promote stopped other than for the product folder's findings, in English, one line.
std::string PromoteFailureText(const PromoteFailure& failure);

// The line an interrupted publish that was not refused ends with: the state it leaves the
// test and product directories in. `terminated`: it was asked to end (SIGTERM, the console closed) rather than
// interrupted (SIGINT, Ctrl-C).
std::string PublishInterruptedText(const PublishReport& report, bool terminated, const std::string& testDir,
                                   const std::string& productDir);

// The same of an upload into `dest`: whether app.xml was placed there.
std::string UploadInterruptedText(const UploadReport& report, bool terminated, const std::string& dest);

}  // namespace ferrowind
