#pragma once
// The machine side of an uninstall: the app's uninstaller, then what it leaves behind.
#include <string_view>

#include "platform/types.h"

namespace korvalix {

inline constexpr std::string_view CREDENTIAL_USERS[] = {"access_token", "refresh_token"};

// The Credential Manager target of one of the app's stored tokens: "<user>.app.korvalix.desktop".
std::string credential_target(std::string_view user);

// False when the app's uninstaller could not be started or failed (nothing else is done then).
bool platform_uninstall(const UninstallRequest& request);

inline auto platform_uninstall_blocking(UninstallRequest request) {
  return [request = std::move(request)]() { return platform_uninstall(request); };
}

}  // namespace korvalix
