#pragma once

#include "publish.h"

// The checks a publish makes before it touches anything; CheckPublish and SelectSources are
// declared in publish.h. Used only inside publish/.

namespace ferrowind {

// The package only when its folder exists: a form filled with TOOLDIR/zip must not stop a
// publish where no one made that folder.
bool WritesPackage(const PublishInputs& in);

}  // namespace ferrowind
