/*
 * Keeps the stop flag the platform's handler returns; the two queries ask the platform itself.
 */
#include "cli_interrupt.h"

#include "sys.h"

namespace ferrowind::cli {

namespace {

const std::atomic<bool>* g_stopRequest = nullptr;

}  // namespace

void HandleInterrupts(bool stoppable)
{
    const std::atomic<bool>* stop = platform::InstallInterruptHandler(stoppable);
    // A later call with false leaves an earlier flag in place.
    if (stoppable)
        g_stopRequest = stop;
}

const std::atomic<bool>* StopRequest()
{
    return g_stopRequest;
}

bool Interrupted()
{
    return platform::InterruptReceived() != platform::InterruptKind::None;
}

bool Terminated()
{
    // False also when nothing was received.
    return platform::InterruptReceived() == platform::InterruptKind::Terminate;
}

}  // namespace ferrowind::cli
