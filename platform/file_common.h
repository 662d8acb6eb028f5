#pragma once

// What the code shared by both systems' file layers asks of each one.

#include "file.h"

namespace ferrowind::platform {

// False, with `error` set, when `file` is not one to read to its end.
bool CheckWholeReadable(const File& file, SysError* error);

}  // namespace ferrowind::platform
