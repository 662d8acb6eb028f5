#include "publish_inputs.h"

#include <utility>

namespace ferrowind {

// The inputs with every folder field as the rest of the publish joins names onto it.
PublishInputs Normalized(const PublishInputs& inputs)
{
    PublishInputs in = inputs;
    for (std::string* dir : {&in.strToolDir, &in.strSourceDir, &in.strTestDir, &in.strProductDir, &in.strFullPackageDir})
        *dir = WithoutClosingSeparators(std::move(*dir));
    return in;
}

}  // namespace ferrowind
