#pragma once

#include <string>
#include <vector>

#include "promote.h"
#include "publish.h"
#include "upload.h"

// The command line's reports as one JSON document each, for scripts: every value the human
// output words, with a stable identifier per kind beside the English line.

namespace ferrowind {

// The identifier a script matches on: "new", "changed", "unchanged"...
const char* DecisionId(FileDecision decision);

// A publish that ran, or was refused (exit status 2).
std::string PublishJson(const PublishReport& report, int exitStatus);

// A publish's dry run: the plan of every file.
std::string PublishDryRunJson(const SourceSelection& selection, const ReleasePlan& plan,
                              const PublishInputs& inputs, int exitStatus);

// A publish refused before it read anything, such as a missing --full-package folder.
std::string RefusedPublishJson(const std::vector<Refusal>& refusals, int exitStatus);

// verify of a folder or a full package.
std::string VerifyJson(const std::string& path, bool package, const VerifyReport& report, int exitStatus);

// `files`: the tool directory's app.xml and the copy kept, as they are once promoted.
std::string PromoteJson(const PromoteResult& result, const std::string& toolManifest,
                        const std::string& productManifest, int exitStatus,
                        const std::vector<VerifiedFile>& files = {});

std::string UploadJson(const UploadReport& report, const std::string& folder, const std::string& dest,
                       int exitStatus);

// A command line that could not be read.
std::string UsageErrorJson(const std::string& message, int exitStatus);

// --help of the program or of `command` (empty: the program's): the text the lines would show.
std::string HelpJson(const std::string& command, const std::string& text);

// --version: the line the program would print, without its line end.
std::string VersionJson(const std::string& version);

}  // namespace ferrowind
