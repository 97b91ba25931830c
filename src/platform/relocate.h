#pragma once
// Before an uninstall that starts inside the install folder: continue from a copy in the
// temporary folder, so that the install folder can be removed.
#include <string_view>

#include "platform/platform.h"

namespace korvalix {

inline constexpr std::string_view RELOCATE_DIR = "Korvalix-Setup";

// True when a copy was started from the temporary folder and this process must end; every
// failure gives false and the uninstall goes on in place.
bool relocate_for_uninstall(const Platform& platform);

}  // namespace korvalix
