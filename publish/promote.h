#pragma once

#include <optional>
#include <string>
#include <vector>

#include "publish.h"

namespace ferrowind {

enum class PromoteOutcome {
    Promoted,         // the product folder's app.xml is now the tool directory's
    AlreadyPromoted,  // the two were the same bytes already; nothing was touched
    Refused,          // the product folder is no complete release; nothing was touched
    Failed,           // a file could not be read or written
};

struct PromoteResult {
    PromoteOutcome outcome = PromoteOutcome::Promoted;
    std::vector<std::string> problems;  // Refused, Failed: one line each, in English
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
