#pragma once
// ZIP writer causes for tables of cases: every field in one call, in ZipCause's order.

#include <cstdint>
#include <string>
#include <utility>

#include "zip_cause.h"

namespace ferrowind::test {

inline ZipCause Cause(ZipCauseKind kind, std::string archive = {}, std::string path = {}, std::string name = {},
                      std::string system = {}, std::int64_t number = 0)
{
    ZipCause cause;
    cause.kind = kind;
    cause.archive = std::move(archive);
    cause.path = std::move(path);
    cause.name = std::move(name);
    cause.system = std::move(system);
    cause.number = number;
    return cause;
}

}  // namespace ferrowind::test
