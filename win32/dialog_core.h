#pragma once

// Everything the Windows dialog asks of the publish core, and how it words the answers.
// The dialog itself sees only these plain values.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "release_manifest.h"

namespace ferrowind::win32 {

// The tool directory (the executable's folder), without a trailing separator.
std::string ToolDirectory();

// toolDir + "\" + leaf: paths are formed by plain concatenation, nothing normalised.
std::string WorkspacePath(const std::string& toolDir, const char* leaf);

// The previous release: toolDir's app.xml, empty when it cannot be read.
CReleaseManifest LoadPreviousRelease(const std::string& toolDir);

// The form fields a publish reads, as typed.
struct PublishForm {
    std::string strSourceDir;
    std::string strTestDir;
    std::string strProductDir;
    std::string strProgramName;
    std::string strMinVer;
    std::string strMaxVer;
};

struct PublishStatus {
    std::size_t nFilesDone = 0;
    std::size_t nFilesTotal = 0;
    std::uint64_t nBytesDone = 0;
    std::uint64_t nBytesTotal = 0;
};

// How a publish ended, worded for the dialog.
struct PublishOutcome {
    std::optional<std::string> strRefusal;  // set when nothing was touched
    std::vector<std::string> lines;         // the summary first, then failures
};

// Runs a whole publish on the calling thread; `progress` is called from worker threads,
// one call at a time. Never throws.
PublishOutcome RunPublish(const PublishForm& form, const std::string& toolDir,
                          const CReleaseManifest& previous,
                          const std::function<void(const PublishStatus&)>& progress);

// "3 / 10 files, 1.5 MiB / 20.0 MiB"
std::string ProgressText(const PublishStatus& status);

// Where the bar stands, 0 to kProgressSteps: by bytes, by files when there are none.
inline constexpr int kProgressSteps = 1000;
int ProgressPosition(const PublishStatus& status);

// Dialog texts of states the core does not report.
inline constexpr const char* kPublishingText = "正在发布…";
inline constexpr const char* kClosingAfterPublishText = "正在发布，完成后关闭…";
inline constexpr const char* kNotStartedText = "publish not started: ";

}  // namespace ferrowind::win32
