#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zip_problem.h"

// What a check of a publishing folder, an archive or a full package found, as values each
// front end words in its own language.

namespace ferrowind {

// One kind per finding. Beside each, what `details` holds, in order; strPath is the file the
// finding concerns (the archive, the package, app.xml, the folder).
enum class VerifyFindingKind {
    // An archive or a package.
    NotRead,                    // nothing
    ArchiveTooShort,            // its size in bytes
    NoEndRecord,                // nothing
    NotOneEntry,                // the entry count
    NoLocalHeader,              // nothing
    SizeDisagrees,              // its size in bytes, the size its headers give
    CentralDirectoryMisplaced,  // nothing
    VersionNeeded,              // nothing
    VersionMadeBy,              // nothing
    CompressionMethod,          // the method
    GeneralPurposeFlags,        // the flags
    LocalTimestampForm,         // nothing
    CentralTimestampForm,       // nothing
    HeadersDisagree,            // nothing
    CentralPointsElsewhere,     // nothing
    EntryNameUnreadable,        // the code page
    EntryNotArchiveName,        // the entry name, the archive's name without ".zip"; the code page it reads
                                // right in, when one other than the one given does
    DeflateBroken,              // nothing
    DataSizeDisagrees,          // the data's size in bytes, the recorded size
    CrcDisagrees,               // nothing
    // A full package: strPath the package. Entry kinds: the entry name first.
    PackageDirectoryUnreadable, // nothing: `zip` says why
    PackageEntryNameUnreadable, // entry, the code page
    PackageEntryNameUnusable,   // entry
    PackageEntrySameOnWindows,  // entry, the other entry
    PackageEntryMethod,         // entry, the method
    PackageEntryNotLocated,     // entry: `zip` says why
    PackageEntryDataBroken,     // entry
    PackageEntrySizeDisagrees,  // entry, the data's size in bytes, the recorded size
    PackageEntryCrcDisagrees,   // entry
    // A publishing folder: strPath app.xml or the archive.
    ManifestMissing,            // nothing: the folder is incomplete
    ManifestUnreadable,         // nothing
    ManifestBadCharacter,       // the line, the character as PrintableText shows it
    ManifestNotParsed,          // the parser's account (English), the line
    ManifestTextOutsideRoot,    // nothing
    ManifestNoRoot,             // nothing
    ManifestManyRoots,          // nothing
    ArchiveMissing,             // nothing: app.xml names it
    OlderBuild,                 // the archive's time (empty when it has no date), app.xml's, the DOS date
    NewerBuild,                 // as OlderBuild
    LeftoverTemporary,          // nothing
    NotNamedInAppXml,           // nothing: a note, the archive is left from an earlier release
    FolderMissing,              // nothing: strPath the folder, which does not exist
    // Against the source folder (strSourceDir): strPath the archive unless said otherwise.
    SourceFolderMissing,        // nothing: strPath the source folder
    SourceDiffers,              // entry, its size, its CRC-32 (8 hex digits), the source file, its size, its CRC-32
    SourceFileMissing,          // entry, the source folder: the archive holds a file the folder lacks
    NoSourceForArchive,         // the source folder: app.xml names the archive, no source file goes into it
    SourceNotNamed,             // the archive it would go into: strPath the source file
    SourceNotRead,              // the system's error text: strPath the source file
    // An archive or a package whose data inflates past its recorded size; inflating stops a
    // byte past it.
    DataPastRecordedSize,       // the recorded size
    PackageEntryPastRecordedSize,  // entry, the recorded size
    // What lies under an archive's or a package's name is no regular file; never opened.
    ArchiveIsLink,              // nothing: a link (a reparse point on Windows), never followed
    ArchiveIsFolder,            // nothing
    ArchiveIsSpecial,           // nothing: a fifo, socket or device
    // strPath app.xml: it names an archive that is no plain file name of the folder (a
    // separator, "..", a drive, a name Windows cannot hold); nothing is looked up by it.
    ManifestArchiveNameUnusable,  // the name as app.xml gives it
    // A publishing folder again.
    LeftoverUploadTemporary,    // nothing: a note, the file an upload was copying when it stopped
};

struct VerifyFinding {
    VerifyFinding() = default;
    // The reader's account last, and optional: only the kinds that say so have one.
    VerifyFinding(VerifyFindingKind findingKind, std::string path, std::vector<std::string> findingDetails = {},
                  ZipProblem zipProblem = {})
        : kind(findingKind), strPath(std::move(path)), details(std::move(findingDetails)), zip(zipProblem) {}

    VerifyFindingKind kind = VerifyFindingKind::NotRead;
    std::string strPath;
    std::vector<std::string> details;
    ZipProblem zip;  // the archive reader's account, for the kinds that say so; kind None elsewhere
};

// The kind's stable lower-case name, for machine-read output: "not-named-in-app-xml".
const char* VerifyFindingName(VerifyFindingKind kind);

}  // namespace ferrowind
