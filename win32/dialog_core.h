#pragma once

// Everything the Windows dialog asks of the publish core, and the answers in the dialogs'
// words (the table both dialogs render from). The dialog itself sees only these plain values.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog_texts.h"
#include "previous_release.h"

namespace ferrowind::win32 {

// The tool directory: the command line's argument when there is one (made absolute), else
// the executable's folder; without a trailing separator.
std::string ToolDirectory(const std::string* argument = nullptr);

// toolDir + "\" + leaf: paths are formed by plain concatenation, nothing normalised.
std::string WorkspacePath(const std::string& toolDir, const char* leaf);

// The previous release: toolDir's app.xml, empty when it cannot be read.
PreviousRelease LoadPreviousRelease(const std::string& toolDir);

// The download address toolDir's ferrowind.ini holds; empty when none.
std::string SavedDownloadAddress(const std::string& toolDir);

// The form fields a publish reads, as typed.
struct PublishForm {
    std::string strSourceDir;
    std::string strTestDir;
    std::string strProductDir;
    std::string strFullPackageDir;  // empty: no full package
    std::string strProgramName;
    std::string strMinVer;
    std::string strMaxVer;
    std::string strDownloadAddress;
    bool previousReread = false;  // the previous release was read again before this publish
    const std::atomic<bool>* stopRequest = nullptr;  // set to stop the publish
    // Asked from the publishing thread whether the files named, changed but not newer than the
    // last release, may be given the current time; null: never asked.
    std::function<bool(const std::vector<std::string>&)> askRetime;
};

struct PublishStatus {
    std::size_t nFilesDone = 0;
    std::size_t nFilesTotal = 0;
    std::uint64_t nBytesDone = 0;
    std::uint64_t nBytesTotal = 0;
};

// How a publish ended, worded for the dialog.
struct PublishOutcome {
    std::optional<std::string> strRefusal;  // every refusal, one a line; set when nothing was touched
    std::vector<std::string> lines;         // the outcome line first, then every failure
    bool releaseComplete = false;           // both folders hold the whole release and app.xml
};

// Runs a whole publish on the calling thread, the tool directory's missing default folders
// made first, the download address saved into ferrowind.ini when it gave the URLs of a publish
// that succeeded; `progress` is called from worker threads, one call at a time. Never throws.
PublishOutcome RunPublish(const PublishForm& form, const std::string& toolDir,
                          const CReleaseManifest& previous,
                          const std::function<void(const PublishStatus&)>& progress);

// The status as the shared dialog texts take it (RenderProgress, ProgressPosition).
PublishProgress ToProgress(const PublishStatus& status);

// 校验: both publishing folders checked, worded for the outcome. Never throws.
std::vector<std::string> RunVerify(const std::string& testDir, const std::string& productDir);

// 转正: the product folder's app.xml made the tool directory's, worded for the outcome. Never throws.
std::vector<std::string> RunPromote(const std::string& toolDir, const std::string& productDir);

}  // namespace ferrowind::win32
