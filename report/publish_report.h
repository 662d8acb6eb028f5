#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "full_package.h"
#include "zip_cause.h"
#include "zip_problem.h"

// The values a publish reports and the tool directory's files refuse with: what each front end
// renders in its own words.

namespace ferrowind {

// The form fields a refusal can name; each front end shows its own name for them
// (FieldLabel gives the form's).
enum class PublishField {
    SourceDir, TestDir, ProductDir, ToolDir, ProgramName, MinVersion, MaxVersion, TestUrl, ProductUrl,
    CodePage,  // the entry code page: a build setting, or --codepage
    DownloadAddress,
    FullPackageDir,
};
std::string FieldLabel(PublishField field);  // "程序目录", "测试目录", "产品目录", "工具目录"...

// Why a publish is refused; what `names` holds for each kind is noted beside it.
enum class RefusalKind {
    EmptyField,             // nothing
    NotADirectory,          // the path as given
    UnreadableDirectory,    // the path as given, why
    HoldsSource,            // the publishing directory
    HoldsPreviousRelease,   // the publishing directory, the previous app.xml
    SameDirectory,          // the product directory
    InsideOther,            // this publishing directory, the other one it lies in
    UnwritableField,        // the field's text
    UnreadableExcludeFile,  // the exclusion or settings file's path, why
    UnusableNames,          // every source file name Windows cannot hold or app.xml cannot carry
    SharedArchive,          // nothing; `groups` holds the files of each archive name, letter case aside
    ArchiveNameTooLong,     // every source file whose archive name is too long for one file name
    UnknownCodePage,        // the code page; why this system lacks it, when it is one of kEntryCodePages
    NamesOutsideCodePage,   // the code page, then every source file name it cannot carry
    SourceTooLarge,         // every source file of 4 GiB - 1 bytes or more
    ExcludeFileNotText,     // the exclusion or settings file's path, the number of its first bad line
    BadSetting,             // the settings file's path, the line number, the line
    NoDownloadAddress,      // nothing: the build has no release host and nothing sets one
    BadBaseUrl,             // the URL; when it comes from the settings file, its path, key and line
    PackageFolderInside,    // the full-package folder, the publishing or source folder it is or lies in
    PublishRunning,         // the lock file another run holds
    LockNotTaken,           // the lock file, why
    PackageOfOtherRelease,  // the full package of this name, which holds another release
    BadCompression,         // the settings file's path, the line number, the value: it names no mode
    ServerFolder,           // the publishing directory, the file in it only an upload writes
    DuplicateSetting,       // the settings file's path, the line number, the key, the line that set it first
    SourceIsToolDirectory,  // the source folder, the tool directory whose own files it holds
    LockFileIsLink,         // the lock file, which is a link: never opened through
};

// A configuration a publish refuses before touching anything, as values each front end
// renders in its own words.
struct Refusal {
    Refusal() = default;
    Refusal(RefusalKind refusalKind, PublishField refusalField, std::vector<std::string> refusalNames = {},
            std::vector<std::vector<std::string>> refusalGroups = {})
        : kind(refusalKind), field(refusalField), names(std::move(refusalNames)), groups(std::move(refusalGroups)) {}

    RefusalKind kind = RefusalKind::EmptyField;
    PublishField field = PublishField::SourceDir;
    std::vector<std::string> names;
    // SharedArchive: each set of source files whose archive names Windows takes for one, in
    // listing order; the sets in the order of their first file.
    std::vector<std::vector<std::string>> groups;
};

// Something a publish goes on with but the user must hear of.
enum class WarningKind {
    NoPreviousRelease,  // the previous app.xml's path: every file is new, no start-up program
    AddressNotSaved,    // the settings file's path, why: the address typed was not kept
    EarlierPackageDamaged,  // the earlier full package's path, then the entries whose data was
                            // damaged there: packed from the source files instead
    VersionNotRaised,       // the previous release's maximum version, this one's
    ContentNotNewer,        // the file, its time, the time the previous release records: packed
                            // for its content, but an updater comparing times may not fetch it
    AddressFileNotSettings, // the settings file's path: not settings this tool can read, so the
                            // address typed was not written into it
    PreviousArchiveNameUnusable,  // the archive name the previous app.xml gives, no plain file
                                  // name (a separator, "..", a drive): that entry is not paired
    PackageNameReplaced,    // the full package's name as written, the name the program name and
                            // version spell, which Windows cannot hold
    PackageNameUnusable,    // the full package's name, which no file on Windows can have: no
                            // package is written, the release is
    RenameKeepsOldFile,     // the file, its archive, the name the previous release packed into that
                            // archive: clients keep that old file, the updater hears nothing of it
    CaseOnlyRename,         // the file, its archive, the previous release's archive whose name
                            // differs only in letter case, which is listed as removed
};

struct Warning {
    WarningKind kind = WarningKind::NoPreviousRelease;
    std::vector<std::string> names;
};

// Whether the files the time rule calls unchanged were checked against the previous
// release's full package, the record of what its clients hold; `strPath` as noted.
enum class ContentsStatus {
    Checked,          // the package read
    NothingToCheck,   // nothing: no file was unchanged by its time
    NoPackageFolder,  // nothing: no full-package folder is set, or it does not exist
    NoPackage,        // the folder, which holds no package
    Unreadable,       // the package; `zipProblem` says why, else the system's `strProblem`
};
struct ContentsCheck {
    ContentsStatus status = ContentsStatus::NothingToCheck;
    std::string strPath;
    std::string strProblem;  // the system's error text
    ZipProblem zipProblem;
    bool Checked() const { return status == ContentsStatus::Checked || status == ContentsStatus::NothingToCheck; }
};

// Content: the time rule calls the file unchanged, but the previous release's full package
// holds other bytes or another name for its archive, so clients would keep stale files.
enum class FileDecision { New, Changed, Unchanged, Content };

// What a publish could not do; what the fields of a Failure hold is noted beside each kind.
enum class FailureKind {
    // Clearing a publishing directory. strPath: the entry left behind.
    DirectoryNotOpened,
    DirectoryNotExamined,
    DirectoryNotListed,
    EntryNotExamined,
    EntryNotDeleted,
    DirectoryNotDeleted,
    ClearingStopped,       // the directory was moved while it was cleared; no reason
    // Writing a manifest. strPath: the app.xml.
    ManifestNotCreated,    // its temporary file could not be created
    ManifestNotWritten,
    ManifestNotReplaced,   // the old app.xml could not be replaced by the new one
    // Packing a file. strFile: the source file; strPath: the archive, in the test directory
    // or, for ArchiveNotCopied, in the product directory.
    ArchiveNotCreated,
    EntryNameRejected,     // the name cannot be stored in the archive (its code page, its length)
    SourceNotRead,         // the source could not be opened or read
    ArchiveNotWritten,
    ArchiveNotCopied,
    ArchiveNotPlaced,      // the complete archive could not be renamed to its own name
    // The full package. strPath: the package; the cause as for the packing kinds.
    PackageNotWritten,
    PackageNotPlaced,      // written, but not renamed to its own name
    // The run itself.
    OutOfMemory,           // no reason
    Stopped,               // an unexpected error ended the run
    StopRequested,         // the run was asked to stop; archives begun were removed; no reason
    // Packing a file, again. strFile, strPath as above; the cause SourceChanged.
    SourceStillWritten,    // the source changed each time it was read: still being written
    // The run again. No reason: asked to stop before the publishing folders were cleared, so
    // they hold what they held.
    StopRequestedUntouched,
    // Giving a source file a new time on consent. strFile: the file; strPath: its path; the
    // reason. Nothing else was touched.
    SourceNotRetimed,
};

// One failure of a publish, as values each front end renders in its own words.
struct Failure {
    Failure() = default;
    // The cause last, and optional: most failures have none.
    Failure(FailureKind failureKind, std::string file, std::string path, std::string reason, ZipCause zipCause = {})
        : kind(failureKind), strFile(std::move(file)), strPath(std::move(path)), strReason(std::move(reason)),
          cause(std::move(zipCause)) {}

    FailureKind kind = FailureKind::Stopped;
    std::string strFile;    // the source file, for the packing kinds
    std::string strPath;    // the entry, manifest or archive concerned
    std::string strReason;  // the system's error text; empty where noted
    ZipCause cause;         // the archive writer's account as values, for the packing kinds;
                            // kind None elsewhere
};

struct FileResult {
    std::string strFileName;  // the source file
    std::string strArchive;   // title + ".zip"
    FileDecision decision = FileDecision::New;
    bool ok = true;
    Failure failure;  // why it failed; meaningful only when !ok
    // Once packed: the source's bytes as its entry holds them, and the archive's own size;
    // the archive's CRC-32 when the inputs asked for it (measureArchives).
    std::uint64_t nSourceSize = 0;
    std::uint32_t nSourceCrc = 0;
    std::uint64_t nArchiveSize = 0;
    std::optional<std::uint32_t> archiveCrc;
};

struct PublishReport {
    std::vector<Refusal> refusals;      // nothing was touched when there is any
    std::vector<FileResult> files;      // packed or failed files, in listing order
    std::size_t nUnchanged = 0;
    std::vector<std::string> unchanged;  // the unchanged source files by name, in listing order
    std::vector<std::string> excluded;  // source files left out by a pattern
    std::vector<std::string> skippedFolders;  // subfolders of the source
    std::vector<std::string> skippedOthers;   // fifos, sockets and devices in the source
    std::vector<Warning> warnings;
    std::vector<std::string> removed;   // archives the previous app.xml names and this one does not
    ContentsCheck contents;             // whether unchanged files were checked by their content
    std::vector<Failure> failures;      // failures outside the files: clearing, manifests, package
    std::string strPackage;             // the full package written; empty when none was
    std::string strPackageFolderMissing;  // the full-package folder given, which does not exist
    PackageCounts packageCounts;        // where the package's entries came from
    Compression compression = Compression::Standard;  // the engine the archives were made with
    // Beside `unchanged`, in its order: each file's size, and its CRC-32 where its contents were checked.
    struct SourceTotals {
        std::uint64_t nSize = 0;
        std::optional<std::uint32_t> crc;
    };
    std::vector<SourceTotals> unchangedTotals;
    std::vector<std::string> retimed;   // source files given the current time on consent, listing order
    std::string strRetimedTo;           // the time string they were given; empty when none was
    bool Succeeded() const;
    // Both folders hold the whole release and app.xml: nothing failed but the full package.
    bool ReleaseComplete() const;
    // Asked to stop before the publishing folders were cleared: nothing on disk was changed.
    bool StoppedUntouched() const;
    std::size_t ArchiveCount() const;   // archives completed in both directories
    std::size_t ContentCount() const;   // of them, packed for their content alone
    std::size_t FailedCount() const;    // files not packed or not copied, and every other failure
    // Every failure in step order: clearing, manifests, then the files.
    std::vector<Failure> AllFailures() const;
};

struct PublishProgress {
    std::size_t nFilesDone = 0;
    std::size_t nFilesTotal = 0;
    std::uint64_t nBytesDone = 0;
    std::uint64_t nBytesTotal = 0;
};
// Counted in source files and their bytes, each file once: the new and changed files by their
// archives, and when a full package is written the unchanged ones by their package entries.
// Called from worker threads, one call at a time, after each file, each block of a file large
// enough to be packed in blocks, and each package entry; a stopped run's last call shows what
// was done.
using ProgressCallback = std::function<void(const PublishProgress&)>;
// Called for each file packed or failed as soon as it is finished, from the thread that
// finished it, one call at a time with the progress calls and just before the one counting it.
using FileCallback = std::function<void(const FileResult&)>;

}  // namespace ferrowind
