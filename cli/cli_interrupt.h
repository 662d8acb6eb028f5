#pragma once

// Ctrl-C and a job's cancel as ferrowind-cli's commands see them.

#include <atomic>

namespace ferrowind::cli {

// Catches SIGINT and SIGTERM (Ctrl-C, console close); when `stoppable`, a publish or upload
// then stops as the dialogs' stop does, through StopRequest; otherwise the command ends at once.
void HandleInterrupts(bool stoppable);
// Set at the first interrupt when the command is stoppable; null otherwise.
const std::atomic<bool>* StopRequest();
// An interrupt, of either kind, was received.
bool Interrupted();
// The interrupt received was a termination (SIGTERM, a job's cancel), not Ctrl-C.
bool Terminated();

}  // namespace ferrowind::cli
