#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_inventory.h"
#include "publish_lock.h"
#include "upload.h"

// What an upload checks and locks before it copies anything. Used only inside upload/.

namespace ferrowind {

// The archives of `folder` its app.xml names, in listing order: one it does not name is no
// part of the release and stays behind.
std::vector<std::string> ArchivesOf(const std::string& folder);

// What a publish would change in a folder it clears and writes: app.xml's bytes and each
// file's name, size and time. The same state twice means the folder verified is still there,
// without reading every archive again.
struct FolderState {
    std::optional<std::string> manifest;
    std::vector<CLocalFileInfo> files;
    bool operator==(const FolderState&) const = default;
};

FolderState StateOf(const std::string& folder);

// Every reason to refuse, found without writing anything.
std::vector<UploadRefusal> CheckUpload(const std::string& folder, const std::string& dest, const UploadRequest& request);

// The locks of the folders, each on its own: the tool directory above `folder`, `folder`, and
// those above `dest` and a lock file an earlier upload left in `dest`.
std::optional<UploadRefusal> LockFolders(const std::string& folder, const std::string& dest, PublishLock& lock);

// The destination's own lock, taken on its mark and added to `lock`.
std::optional<UploadRefusal> LockDestination(const std::string& dest, PublishLock& lock);

}  // namespace ferrowind
