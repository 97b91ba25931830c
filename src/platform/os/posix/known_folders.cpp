// Known folders stand-in: the XDG folders. Desktop is $XDG_DESKTOP_DIR or ~/Desktop, the Start
// menu's Programs folder <data home>/applications, RoamingAppData the config home
// ($XDG_CONFIG_HOME or ~/.config), LocalAppData the data home ($XDG_DATA_HOME or ~/.local/share).
// A folder that does not exist is unknown, as on a profile without it; nothing is created.
#include <cstdlib>
#include <system_error>

#include "platform/os/os.h"
#include "platform/os/posix/standin.h"

namespace korvalix::os {
namespace fs = std::filesystem;

std::optional<fs::path> known_folder_path(KnownFolder folder) {
  fs::path p;
  switch (folder) {
    case KnownFolder::Desktop:
      if (const char* v = std::getenv("XDG_DESKTOP_DIR"); v != nullptr && *v != '\0') {
        p = v;
      } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') return std::nullopt;
        p = fs::path(home) / "Desktop";
      }
      break;
    case KnownFolder::Programs: p = posix::data_home() / "applications"; break;
    case KnownFolder::RoamingAppData: p = posix::config_home(); break;
    case KnownFolder::LocalAppData: p = posix::data_home(); break;
  }
  std::error_code ec;
  if (!fs::is_directory(p, ec)) return std::nullopt;
  return p;
}

}  // namespace korvalix::os
