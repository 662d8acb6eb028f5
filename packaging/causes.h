#pragma once

// How the ZIP writer's parts build a cause: the fields most kinds use, the rest set where
// a kind needs them.

#include <string>
#include <utility>

#include "zip_cause.h"

namespace ferrowind::zip {

inline ZipCause Cause(ZipCauseKind kind, std::string archive = {}, std::string path = {},
                      std::string system = {}) {
    ZipCause cause;
    cause.kind = kind;
    cause.archive = std::move(archive);
    cause.path = std::move(path);
    cause.system = std::move(system);
    return cause;
}

}  // namespace ferrowind::zip
