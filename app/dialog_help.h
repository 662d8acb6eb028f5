#pragma once

#include <optional>
#include <string>

namespace ferrowind {

// What `ferrowind --help` or `ferrowind --version` prints, in the command line's layout (the
// manual page is made from it); nothing when the arguments ask for neither.
std::optional<std::string> DialogHelpRequested(int argc, char** argv);

}  // namespace ferrowind
