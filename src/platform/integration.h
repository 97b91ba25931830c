#pragma once
// The finish step: the user's options after a fresh install, then the setup copy and the
// uninstall entry in every mode, then the launch.
#include <string_view>

#include "platform/types.h"

namespace korvalix {

inline constexpr std::string_view SHORTCUT_FILE = "Korvalix.lnk";
inline constexpr std::string_view SETUP_COPY_FILE = "KorvalixSetup.exe";
inline constexpr std::string_view PREFS_FILE = "install-prefs.json";

// The preferences file's exact content.
std::string prefs_content(bool auto_start);

// True only when it started the app. Every other failure is swallowed.
bool apply_integration(const IntegrationRequest& request);

inline auto apply_integration_blocking(IntegrationRequest request) {
  return [request = std::move(request)]() { return apply_integration(request); };
}

}  // namespace korvalix
