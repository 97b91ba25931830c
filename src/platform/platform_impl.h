#pragma once
// The machine as the engine sees it, over the platform layer's free functions.
#include <memory>

#include "platform/platform.h"
#include "platform/relocate.h"
#include "platform/timings.h"

namespace korvalix {

std::shared_ptr<Platform> make_platform(PlatformTimings timings = {});

}  // namespace korvalix
