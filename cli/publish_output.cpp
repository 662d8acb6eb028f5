/*
 * Words refusals and warnings for the publish and its dry run, one line each on standard error,
 * and settles the exit status of a refused run.
 */
#include "publish_output.h"

#include <sstream>

#include "cli_interrupt.h"
#include "cli_json.h"
#include "cli_output.h"
#include "cli_texts.h"
#include "sys.h"

namespace ferrowind::cli {

int Refuse(const std::vector<Refusal>& refusals, bool json)
{
    // An interrupt during the checks changed nothing either, but it is what ended the run.
    const int status = Interrupted() ? platform::InterruptExitStatus() : kExitUsage;
    std::ostringstream err;
    for (const Refusal& r : refusals)
        err << "ferrowind-cli: refused: " << OptionText(r.field) << " (" << FieldLabel(r.field) << ") "
            << RefusalText(r) << '\n';
    err << "nothing was changed\n";
    PrintError(err);
    // The dry run passes false once it has printed its own document, so that the refusal does not
    // add a second one.
    if (JsonOutput() && json)
        PrintJson(RefusedPublishJson(refusals, status));
    return status;
}

void Warn(const std::vector<Warning>& warnings)
{
    if (warnings.empty())
        return;
    std::ostringstream err;
    for (const Warning& w : warnings)
        err << "ferrowind-cli: warning: " << WarningText(w) << '\n';
    PrintError(err);
}

}  // namespace ferrowind::cli
