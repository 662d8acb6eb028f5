#pragma once

// The publish's refusals and warnings as ferrowind-cli prints them.

#include <vector>

#include "publish.h"

namespace ferrowind::cli {

// Prints the refusals and that nothing was changed, with the --json document unless `json`
// is false; the exit status, an interrupt's when one ended the checks.
int Refuse(const std::vector<Refusal>& refusals, bool json = true);
// Prints each warning on standard error.
void Warn(const std::vector<Warning>& warnings);

}  // namespace ferrowind::cli
