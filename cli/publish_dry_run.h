#pragma once

// publish --dry-run: what a publish would pack and why, with nothing touched.

#include "publish.h"
#include "release_manifest.h"
#include "publish_settings.h"

namespace ferrowind::cli {

// Prints the plan of `in` against `previous`, whole, then what would refuse it; the exit status.
int DryRun(PublishInputs in, const AddressSettings& given, const CReleaseManifest& previous);

}  // namespace ferrowind::cli
