#pragma once

// A publish with the tool directory's settings applied: the base URLs and the compression
// from the form or the command line first, then ferrowind.ini, then the build.

#include <string>
#include <vector>

#include "publish.h"
#include "settings.h"

namespace ferrowind {

// Reads the tool directory's ferrowind.ini and puts the base URLs into `inputs`, and its
// compression when `inputs` has none (standard when neither sets one), and its consent to new
// times (retime = yes; a consent in `inputs` stays); the refusals of the
// settings. Nothing on disk is changed.
std::vector<Refusal> ApplySettings(PublishInputs& inputs, const AddressSettings& given);

// SelectSources after ApplySettings: every refusal of both. Nothing on disk is changed.
SourceSelection SelectWithSettings(PublishInputs& inputs, const AddressSettings& given);

// Publish after ApplySettings; refused with every refusal of both before anything is touched.
PublishReport PublishWithSettings(PublishInputs inputs, const AddressSettings& given,
                                  const CReleaseManifest& previous, const ProgressCallback& progress = {},
                                  const FileCallback& fileDone = {});

// A publisher form's publish. The download address field, when it is neither empty nor the
// file's own address, gives both channels; after a publish that succeeded with it, it is
// saved into ferrowind.ini (a save that fails is a warning of the report).
PublishReport PublishFromForm(const PublishInputs& inputs, const std::string& addressField,
                              const CReleaseManifest& previous, const ProgressCallback& progress = {},
                              const FileCallback& fileDone = {});

}  // namespace ferrowind
