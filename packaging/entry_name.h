#pragma once

// An entry's name as the archive holds it: checked UTF-8 turned into the entry code page,
// and the names whose data is stored rather than deflated.

#include <cstdint>
#include <string>

#include "zip_cause.h"

namespace ferrowind::zip {

// `utf8` in `codepage` with slashes for separators; ZipWriter::kBadArgument with `cause`
// set when it cannot be an entry name.
std::uint32_t ConvertName(const std::string& utf8, const std::string& codepage, std::string& out,
                          ZipCause& cause);

// A name whose data is already compressed, by its suffix; stored as it is.
bool IsStoredName(const std::string& name);

}  // namespace ferrowind::zip
