#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ferrowind {

// The name an archive of a publish has in its folder until it is complete: never a name a
// finished archive or app.xml could have.
std::string TemporaryArchiveName(std::size_t index);

// The name the full package has in its folder until it is complete.
std::string TemporaryPackageName();

// True for a name a publish gives a file while writing it (an archive, or app.xml's
// replacement): a folder holding one was left by a publish that did not finish.
bool IsTemporaryName(std::string_view name);

}  // namespace ferrowind
