#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_xml_writer.h"
#include "publish_report.h"
#include "verify_archive.h"

namespace ferrowind {

enum class PromoteOutcome {
    Promoted,         // the product folder's app.xml is now the tool directory's
    AlreadyPromoted,  // the two were the same bytes already; nothing was touched
    Refused,          // the product folder is no complete release; nothing was touched
    Failed,           // a file could not be read or written
};

// Why a promote could not go on, other than the product folder's findings.
enum class PromoteFailureKind {
    ToolDirNotADirectory,  // Refused: strPath the tool directory
    NotRead,               // Failed: strPath the app.xml that could not be read; strReason
    NotExamined,           // Failed: strPath the tool directory's app.xml; strReason
    NotSaved,              // Failed: strPath the file being saved; step; strReason
};

struct PromoteFailure {
    PromoteFailureKind kind = PromoteFailureKind::NotRead;
    std::string strPath;
    std::string strReason;  // the system's error text
    SaveStep step = SaveStep::None;
};

struct PromoteResult {
    PromoteOutcome outcome = PromoteOutcome::Promoted;
    std::vector<VerifyFinding> problems;    // Refused: what is wrong with the product folder
    std::vector<VerifyFinding> notes;       // what verify notes of it, which refuses nothing
    std::optional<PromoteFailure> failure;  // Failed, or Refused for the tool directory
    // Refused because another run holds the folders: the lock's refusal, as a value each front
    // end words; `problems` is then empty.
    std::optional<Refusal> refusal;
    std::string strKept;                // the replaced app.xml's copy; empty when there was none
};

// The name the replaced app.xml is kept under, beside it.
inline constexpr const char* kPreviousAppXml = "app.xml.previous";

// Makes `productDir`'s app.xml the app.xml of `toolDir`, the previous manifest of the next
// release, once VerifyPublishingDirectory finds nothing wrong with `productDir`. The app.xml
// it replaces is first copied to app.xml.previous beside it (replacing an older copy); each
// file is written under a temporary name and renamed, so app.xml is always whole.
PromoteResult Promote(const std::string& toolDir, const std::string& productDir,
                      const std::string& codePage = FERROWIND_ENTRY_CODEPAGE);

}  // namespace ferrowind
