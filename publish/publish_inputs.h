#pragma once

#include <string>

#include "folder_paths.h"
#include "publish.h"

// The inputs of a publish as its steps use them; used only inside publish/.

namespace ferrowind {

// The inputs with every folder field as the rest of the publish joins names onto it.
PublishInputs Normalized(const PublishInputs& inputs);

}  // namespace ferrowind
