#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "file_inventory.h"
#include "release_manifest.h"

namespace ferrowind {

// The exact bytes of a new app.xml: UTF-8 mark, CRLF lines, one `zipfile` per inventory
// record in order, the start-up programs carried over. Refuses no input.
std::string AppXmlText(const ManifestFields& fields, const std::string& baseUrl,
                       const std::vector<CLocalFileInfo>& inventory,
                       const std::vector<CRunExeInfo>& startup);

// The step at which a save failed.
enum class SaveStep { None, CreateTemporary, Write, Replace };

struct SaveResult {
    bool ok = true;
    std::string message;  // what failed and why, in English; empty on success
    SaveStep step = SaveStep::None;
    std::string path;     // the file being saved, when it failed
    std::string reason;   // the system's error text
    explicit operator bool() const { return ok; }
};

// Writes `text` to `path` through a temporary file in the same directory renamed into
// place, so no reader sees a half-written file. A failed write, flush, close or rename
// is a failure, and the temporary file is removed.
SaveResult SaveFileAtomically(const std::string& path, std::string_view text);

// AppXmlText saved as directory + "/app.xml".
SaveResult WriteAppXml(const std::string& directory, const std::string& baseUrl,
                       const ManifestFields& fields,
                       const std::vector<CLocalFileInfo>& inventory,
                       const std::vector<CRunExeInfo>& startup);

}  // namespace ferrowind
