#pragma once

#include <string>

#include "publish.h"

// The inputs of a publish as its steps use them; used only inside publish/.

namespace ferrowind {

// The inputs with every folder field as the rest of the publish joins names onto it.
PublishInputs Normalized(const PublishInputs& inputs);

// The folder without the separators it was typed with at its end; a root keeps its own.
std::string WithoutClosingSeparators(std::string path);

// The path of `name` in the folder `dir`.
std::string InFolder(const std::string& dir, const std::string& name);

}  // namespace ferrowind
