#include "promote.h"

#include <utility>

#include "app_xml_writer.h"
#include "file.h"
#include "publish_lock.h"
#include "verify_archive.h"

namespace ferrowind {

PromoteResult Promote(const std::string& toolDir, const std::string& productDir, const std::string& codePage)
{
    PromoteResult result;
    const auto stop = [&result](PromoteOutcome outcome, PromoteFailure failure) {
        result.outcome = outcome;
        result.failure = std::move(failure);
        return result;
    };
    const auto saveFailure = [](const SaveResult& saved) {
        return PromoteFailure{PromoteFailureKind::NotSaved, saved.path, saved.reason, saved.step};
    };
    const auto toolStat = platform::Stat(toolDir);
    if (!toolStat || toolStat->type != platform::FileType::Directory)
        return stop(PromoteOutcome::Refused, {PromoteFailureKind::ToolDirNotADirectory, toolDir, {}, SaveStep::None});
    // Only a whole release may become the base of the next one: every later publish pairs
    // its files with this manifest's times.
    VerifyOptions options;
    options.codePage = codePage;
    VerifyReport found = VerifyPublishingDirectory(productDir, options);
    result.problems = std::move(found.problems);
    result.notes = std::move(found.notes);
    if (!result.problems.empty()) {
        result.outcome = PromoteOutcome::Refused;
        return result;
    }
    // Checked again under the lock: a publish may have begun clearing the folder since. The
    // first check spares a refused promote the lock file, so a refusal touches nothing.
    PublishLock lock;
    if (auto busy = TakePublishLock(toolDir, {{PublishField::ProductDir, productDir}}, lock)) {
        result.outcome = PromoteOutcome::Refused;
        result.refusal = std::move(*busy);
        return result;
    }
    found = VerifyPublishingDirectory(productDir, options);
    result.problems = std::move(found.problems);
    result.notes = std::move(found.notes);
    if (!result.problems.empty()) {
        result.outcome = PromoteOutcome::Refused;
        return result;
    }

    const std::string productManifest = productDir + platform::kPathSeparator + "app.xml";
    const std::string toolManifest = toolDir + platform::kPathSeparator + "app.xml";
    platform::SysError error;
    const auto promoted = platform::ReadWholeFile(productManifest, &error);
    if (!promoted)
        return stop(PromoteOutcome::Failed, {PromoteFailureKind::NotRead, productManifest, error.message, SaveStep::None});
    if (platform::Stat(toolManifest, &error)) {
        const auto current = platform::ReadWholeFile(toolManifest, &error);
        if (!current)
            return stop(PromoteOutcome::Failed, {PromoteFailureKind::NotRead, toolManifest, error.message, SaveStep::None});
        // Promoting twice must not put the release itself in the place of the one before it.
        if (*current == *promoted) {
            result.outcome = PromoteOutcome::AlreadyPromoted;
            return result;
        }
        const std::string kept = toolDir + platform::kPathSeparator + kPreviousAppXml;
        // A copy, not a rename: app.xml stays in place until the new one replaces it.
        if (const SaveResult saved = SaveFileAtomically(kept, *current); !saved)
            return stop(PromoteOutcome::Failed, saveFailure(saved));
        result.strKept = kept;
    } else if (!error.NotFound()) {
        return stop(PromoteOutcome::Failed, {PromoteFailureKind::NotExamined, toolManifest, error.message, SaveStep::None});
    }
    if (const SaveResult saved = SaveFileAtomically(toolManifest, *promoted); !saved)
        return stop(PromoteOutcome::Failed, saveFailure(saved));
    result.outcome = PromoteOutcome::Promoted;
    return result;
}

}  // namespace ferrowind
