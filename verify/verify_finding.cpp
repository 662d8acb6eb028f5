/*
 * Maps each finding kind to the fixed text that identifies it in output read by programs, so the
 * wording front ends show people can change without touching what scripts match on.
 */
#include "verify_finding.h"

namespace ferrowind {

// Returns string literals: the pointer is never null, stays valid for the whole run and must not
// be freed. The texts are spelled out rather than derived from the enumerators, so renaming an
// enumerator leaves the output as it was.
const char* VerifyFindingName(VerifyFindingKind kind)
{
    using K = VerifyFindingKind;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a kind added to the enum but not here.
    switch (kind) {
    case K::NotRead: return "not-read";
    case K::ArchiveTooShort: return "archive-too-short";
    case K::NoEndRecord: return "no-end-record";
    case K::NotOneEntry: return "not-one-entry";
    case K::NoLocalHeader: return "no-local-header";
    case K::SizeDisagrees: return "size-disagrees";
    case K::CentralDirectoryMisplaced: return "central-directory-misplaced";
    case K::VersionNeeded: return "version-needed";
    case K::VersionMadeBy: return "version-made-by";
    case K::CompressionMethod: return "compression-method";
    case K::GeneralPurposeFlags: return "general-purpose-flags";
    case K::LocalTimestampForm: return "local-timestamp-form";
    case K::CentralTimestampForm: return "central-timestamp-form";
    case K::HeadersDisagree: return "headers-disagree";
    case K::CentralPointsElsewhere: return "central-points-elsewhere";
    case K::EntryNameUnreadable: return "entry-name-unreadable";
    case K::EntryNotArchiveName: return "entry-not-archive-name";
    case K::DeflateBroken: return "deflate-broken";
    case K::DataSizeDisagrees: return "data-size-disagrees";
    case K::CrcDisagrees: return "crc-disagrees";
    case K::PackageDirectoryUnreadable: return "package-directory-unreadable";
    case K::PackageEntryNameUnreadable: return "package-entry-name-unreadable";
    case K::PackageEntryNameUnusable: return "package-entry-name-unusable";
    // Raised for the later of two entries whose upper-cased names match, such as "Readme.txt"
    // after "README.TXT".
    case K::PackageEntrySameOnWindows: return "package-entry-same-on-windows";
    case K::PackageEntryMethod: return "package-entry-method";
    case K::PackageEntryNotLocated: return "package-entry-not-located";
    case K::PackageEntryDataBroken: return "package-entry-data-broken";
    case K::PackageEntrySizeDisagrees: return "package-entry-size-disagrees";
    case K::PackageEntryCrcDisagrees: return "package-entry-crc-disagrees";
    case K::ManifestMissing: return "manifest-missing";
    case K::ManifestUnreadable: return "manifest-unreadable";
    case K::ManifestBadCharacter: return "manifest-bad-character";
    case K::ManifestNotParsed: return "manifest-not-parsed";
    case K::ManifestTextOutsideRoot: return "manifest-text-outside-root";
    case K::ManifestNoRoot: return "manifest-no-root";
    case K::ManifestManyRoots: return "manifest-many-roots";
    case K::ArchiveMissing: return "archive-missing";
    case K::OlderBuild: return "older-build";
    case K::NewerBuild: return "newer-build";
    case K::LeftoverTemporary: return "leftover-temporary";
    // VerifyPublishingDirectory files this under notes, not problems, and only when app.xml is
    // sound.
    case K::NotNamedInAppXml: return "not-named-in-app-xml";
    case K::FolderMissing: return "folder-missing";
    case K::SourceFolderMissing: return "source-folder-missing";
    case K::SourceDiffers: return "source-differs";
    case K::SourceFileMissing: return "source-file-missing";
    case K::NoSourceForArchive: return "no-source-for-archive";
    case K::SourceNotNamed: return "source-not-named";
    case K::SourceNotRead: return "source-not-read";
    case K::DataPastRecordedSize: return "data-past-recorded-size";
    // Kept apart from a size that disagrees: with 100 bytes recorded, deflated data stops at byte
    // 101 and lands here, while a stream ending properly at 90 is package-entry-size-disagrees.
    case K::PackageEntryPastRecordedSize: return "package-entry-past-recorded-size";
    case K::ArchiveIsLink: return "archive-is-link";
    case K::ArchiveIsFolder: return "archive-is-folder";
    case K::ArchiveIsSpecial: return "archive-is-special";
    case K::ManifestArchiveNameUnusable: return "manifest-archive-name-unusable";
    case K::LeftoverUploadTemporary: return "leftover-upload-temporary";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer;
    // callers still get printable text.
    return "unknown";
}

}  // namespace ferrowind
