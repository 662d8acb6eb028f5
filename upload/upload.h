#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "verify_archive.h"

namespace ferrowind {

// Why an upload is refused before it touches anything; what `names` holds is noted beside it.
enum class UploadRefusalKind {
    FolderNotADirectory,  // the publishing folder as given
    FolderIncomplete,     // the publishing folder; its problems are in `problems`
    DestNotADirectory,    // the destination as given
    DestOverlapsFolder,   // the destination, the publishing folder: one is or lies in the other
    MissingAtDest,        // every archive app.xml names that neither the folder nor the destination holds
    Busy,                 // the lock file another run holds
    LockNotTaken,         // the lock file, why
    UnusableNames,        // every archive name the folder's app.xml gives that is no plain file name
    DestCopyWrong,        // every archive app.xml names that only the destination holds, and holds
                          // damaged or of another build; `problems` says what is wrong with each
    OtherAddress,         // the destination's app.xml's base addresses, the folder's (each joined by " ")
    LockFileIsLink,       // the lock file, which is a link: never opened through
};

struct UploadRefusal {
    UploadRefusalKind kind = UploadRefusalKind::FolderNotADirectory;
    std::vector<std::string> names;
    std::vector<VerifyFinding> problems;  // FolderIncomplete: the folder's verify problems
};

// What an upload did with one file of the publishing folder.
enum class UploadAction {
    Copied,    // the destination had no file of its name
    Replaced,  // the destination's file of its name held other bytes
    Skipped,   // the destination holds the same size and CRC-32 already
    Failed,
};

// Why one file did not reach the destination; the destination holds what it held before.
enum class UploadFailureKind {
    SourceNotRead,    // strPath: the publishing folder's file
    NotCreated,       // strPath: the temporary file at the destination
    NotWritten,       // strPath: the temporary file
    NotReadBack,      // strPath: the temporary file
    ReadBackDiffers,  // strPath: the temporary file; strReason empty (the sizes and CRCs are in the file's values)
    InTheWay,         // strPath: the destination's entry of that name, a folder or not a file
    ReadOnly,         // strPath: the destination's read-only file of that name, kept as it is
    NotPlaced,        // strPath: the destination's name the temporary file was not renamed to
    FolderChanged,    // strPath: the publishing folder, no longer complete or another app.xml
    Stopped,          // strPath: the destination's name; the upload was asked to stop before it was placed
};

struct UploadFailure {
    UploadFailureKind kind = UploadFailureKind::NotWritten;
    std::string strPath;
    std::string strReason;  // the system's error text; empty where noted
};

struct UploadFile {
    std::string strName;  // an archive's name, "app.xml" or the kept copy's name
    UploadAction action = UploadAction::Copied;
    std::uint64_t nSize = 0;
    std::uint32_t nCrc = 0;
    std::optional<UploadFailure> failure;  // set exactly when action is Failed
};

struct UploadReport {
    std::vector<UploadRefusal> refusals;  // nothing was touched when there is any
    // Temporary files of uploads into the destination whose process has ended, removed (on a
    // dry run: that would be) before anything was copied.
    std::vector<std::string> removedTemporaries;
    // The server-folder mark could not be created: then nothing else was copied.
    std::optional<UploadFailure> markFailure;
    std::vector<UploadFile> archives;     // the archives the folder's app.xml names, in listing order
    // app.xml, and the destination's earlier one kept as app.xml.previous (copied first); both
    // absent when an archive failed, and app.xml Skipped when the destination has it already.
    std::vector<UploadFile> manifests;
    VerifyReport dest;                      // the destination verified as the server's folder
    bool bDryRun = false;                   // nothing was written; the actions are what would be done
    std::size_t Count(UploadAction action) const;
    bool Succeeded() const;  // no refusal, no failure, and the destination verified without problems
};

// How an upload goes about it.
struct UploadRequest {
    bool dryRun = false;  // read only: report what would be done, take no lock
    std::string codePage = FERROWIND_ENTRY_CODEPAGE;  // the one the entry names were written in
    // The folder's base addresses replace other ones the destination's app.xml sends clients
    // to; else that is refused as the server folder of another channel.
    bool newAddress = false;
    // Set by another thread (an interrupt) to stop the upload before app.xml is placed.
    const std::atomic<bool>* stopRequest = nullptr;
};

// Called after each file is finished (archives, then app.xml.previous and app.xml).
using UploadFileCallback = std::function<void(const UploadFile&)>;

// Copies the complete publishing folder `folder` into the server's folder `dest` by adding:
// each archive its app.xml names under a temporary name, read back (size and CRC-32), then renamed over any file
// of its name; one of the same size and CRC-32 is left alone. app.xml goes last, and only when
// every archive is in place, the destination's earlier one kept as app.xml.previous; nothing
// at the destination is deleted but this tool's temporaries of ended uploads. Refused before
// anything is written when an archive app.xml names that only `dest` holds is missing,
// damaged or of another build, when a name in app.xml is no plain file name, or when `dest`'s
// app.xml sends clients to other base addresses. `dest` gets the server-folder mark
// (kServerMarkName) first. Then the destination is verified as a complete server folder.
// Holds the publish lock of `folder`, of its tool directory (the nearest folder above it that
// holds app.xml, ferrowind.ini or a lock file) and of `dest`. A dry run reads only, and takes
// no lock. Once `request.stopRequest` is set, no further file is placed (the one being copied
// fails as Stopped, its temporary removed, and no later one is tried), so app.xml is not
// either; the closing check is skipped.
UploadReport Upload(const std::string& folder, const std::string& dest, const UploadRequest& request = {},
                    const UploadFileCallback& fileDone = {});

}  // namespace ferrowind
