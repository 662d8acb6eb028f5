#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "built_in_urls.h"
#include "file_inventory.h"
#include "full_package.h"
#include "publish_plan.h"
#include "publish_report.h"
#include "release_manifest.h"

namespace ferrowind {

// Everything a publish reads, as the form or the command line holds it.
struct PublishInputs {
    std::string strToolDir;  // its app.xml is the previous release and must survive
    std::string strSourceDir;
    std::string strTestDir;
    std::string strProductDir;
    // Where the full package goes; empty for none, and none when the folder does not exist.
    std::string strFullPackageDir;
    ManifestFields fields;
    std::string strTestUrl = TestBaseUrl();
    std::string strProductUrl = ProductBaseUrl();
    std::string strCodepage = FERROWIND_ENTRY_CODEPAGE;
    unsigned nJobs = 0;  // 0: one per core
    // Names left out of the release, added to those of the tool directory's exclude.txt.
    std::vector<std::string> excludePatterns;
    // Set by another thread to stop the run: no further archive is finished and no app.xml
    // is written (FailureKind::StopRequested). Null: the run cannot be stopped.
    const std::atomic<bool>* stopRequest = nullptr;
    // The deflate engine of the archives and of the package's entries packed from sources;
    // none: ferrowind.ini's compression where the settings are read, else standard.
    std::optional<Compression> compression;
    // How a source file is examined once opened, before its first read and after its last;
    // empty: the file's own stat. Tests make a file look as if it were being written.
    SourceExaminer examineSource;
    // Each archive made is read back for its CRC-32 (FileResult::archiveCrc), for a report
    // that records what shipped.
    bool measureArchives = false;
    // Consent given up front: each file the contents check finds changed but not newer gets the
    // current time as its last-write time, and the release is listed and planned again.
    bool retime = false;
    // Asked, when `retime` is false and there are such files, with their names in listing order;
    // true gives the same consent. Called from the publishing thread. Null: never asked.
    std::function<bool(const std::vector<std::string>&)> askRetime;
};

// The full package's file name: "<program name>-<maximum version>.zip" with each control
// character and each of < > : " / \ | ? * made "_"; "package" for an empty program name, and
// no "-<version>" for an empty version.
std::string FullPackageName(const ManifestFields& fields);

// Checks the inputs and the source listing; every refusal, so the user can put everything
// right in one go. Nothing on disk is changed.
std::vector<Refusal> CheckPublish(const PublishInputs& inputs, const std::vector<CLocalFileInfo>& inventory);

// The source files a publish works on, and the names the exclusion patterns left out.
struct SourceSelection {
    std::vector<Refusal> refusals;
    std::vector<CLocalFileInfo> files;     // listing order
    std::vector<std::string> excluded;     // listing order
    std::vector<std::string> skippedFolders;  // subfolders of the source, never published
    std::vector<std::string> skippedOthers;   // fifos, sockets and devices in the source
    std::vector<Warning> warnings;
};

// Reads the tool directory's exclude.txt, lists the source directory, leaves out every file
// a pattern matches and checks what remains with CheckPublish; nothing on disk is changed.
SourceSelection SelectSources(const PublishInputs& inputs);

// What a publish of the selected files will do, decided before anything is touched.
struct ReleasePlan {
    std::vector<FilePlan> files;        // listing order
    std::vector<std::string> removed;   // archives the previous app.xml names and this release does not
    ContentsCheck contents;
    std::vector<Warning> warnings;      // VersionNotRaised, ContentNotNewer, PreviousArchiveNameUnusable,
                                        // RenameKeepsOldFile, CaseOnlyRename
    std::vector<Refusal> refusals;      // PackageOfOtherRelease
};

// Pairs the files with the previous release by time, then packs as Content every file the
// time rule leaves unchanged whose archive the previous full package records with another
// entry name, size or CRC-32. Refused when the full package this publish would write
// exists and holds another release. An archive the previous app.xml names by no plain file
// name is paired with nothing, with a warning. Reads files and packages; changes nothing on disk.
ReleasePlan PlanRelease(const PublishInputs& inputs, const std::vector<CLocalFileInfo>& files,
                        const CReleaseManifest& previous);

// The files a consent to new times would touch: those the contents check found changed but
// not newer (ContentNotNewer), in listing order, links aside (their target lies elsewhere).
std::vector<FilePlan> FilesToRetime(const ReleasePlan& plan);

// True when the dotted version `later` is provably greater than `earlier`: numbers compared
// part by part (missing parts are 0); a part that is not a number compares only as equal or
// unequal, and unequal text cannot be ordered (nullopt).
std::optional<bool> VersionIsGreater(const std::string& later, const std::string& earlier);

// Clears both publishing directories, packs every new or changed file into the test
// directory and copies it into the product directory, each archive under a temporary name
// until it is complete; then, when nothing failed, writes app.xml into each, so a folder
// holding app.xml is a complete release; and then the full package, when its folder exists.
PublishReport Publish(const PublishInputs& inputs, const CReleaseManifest& previous,
                      const ProgressCallback& progress = {}, const FileCallback& fileDone = {});

}  // namespace ferrowind
