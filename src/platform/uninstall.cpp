/*
 * Removes the installed app and what it leaves behind, in a fixed order. It runs the app's
 * uninstaller silently and stops there if that fails. It then deletes the stored tokens and,
 * unless data is kept, the per-user data folders and settings key. Last, it removes the leftover
 * uninstaller and setup copy, the install folder when empty, and the AUMID key.
 */
#include "platform/uninstall.h"

#include <fmt/format.h>

#include <system_error>

#include "platform/integration.h"
#include "platform/os/os.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/store.h"
#include "state.h"

namespace korvalix {
namespace fs = std::filesystem;

std::string credential_target(std::string_view user) { return fmt::format("{}.{}", user, APP_ID); }

bool platform_uninstall(const UninstallRequest& request) {
  if (request.installed) {
    const fs::path& location = request.installed->location;
    // A missing or nonzero exit code returns false before any cleanup, so credentials and data
    // survive a failed uninstall.
    const auto code = run_uninstaller(location, fmt::format("/S _?={}", display_text(location)));
    if (!code || *code != 0) return false;
  }

  for (const auto user : CREDENTIAL_USERS) os::credential_delete(credential_target(user));

  if (!request.keep_data) {
    const fs::path app_id(std::string{APP_ID});
    for (const KnownFolder f : {KnownFolder::RoamingAppData, KnownFolder::LocalAppData}) {
      if (auto dir = known_folder(f)) os::remove_tree(*dir / app_id);
    }
    delete_reg_tree(SETTINGS_KEY);
  }

  if (request.installed) {
    const fs::path& location = request.installed->location;
    std::error_code ec;
    fs::remove(location / fs::path(std::string{UNINSTALLER_FILE}), ec);
    fs::remove(location / fs::path(std::string{SETUP_COPY_FILE}), ec);
    // A linked install folder is never removed, and only an empty one is; every error lands in ec
    // and is ignored.
    if (!os::is_link(location) && fs::is_directory(location, ec) && fs::is_empty(location, ec))
      fs::remove(location, ec);
    delete_reg_tree(AUMID_KEY);
  }
  return true;
}

}  // namespace korvalix
