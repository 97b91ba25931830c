#include "platform/relocate.h"

#include <string>

#include "args.h"
#include "decide.h"
#include "platform/integration.h"
#include "platform/os/os.h"
#include "state.h"

namespace korvalix {
namespace fs = std::filesystem;

bool program_inside_install_folder(const fs::path& program, const fs::path& location) {
  if constexpr (fs::path::preferred_separator == '\\')
    return is_inside_folder_windows(display_text(program), display_text(location));
  else
    return is_inside_folder_posix(display_text(program), display_text(location));
}

fs::path relocated_copy_path(const fs::path& temp_dir) {
  return download_dir_for(temp_dir) / fs::path(std::string{SETUP_COPY_FILE});
}

bool relocate_for_uninstall(const Platform& platform) {
  const auto app = platform.read_installed_app();
  if (!app) return false;
  const auto self = platform.current_exe();
  if (!self || !program_inside_install_folder(*self, app->location)) return false;

  const fs::path temp = platform.temp_dir();
  if (temp.empty()) return false;
  const fs::path copy = relocated_copy_path(temp);
  if (!os::create_private_folder(copy.parent_path())) return false;
  if (!os::copy_file_replace(*self, copy)) return false;
  const std::string args[] = {std::string{UNINSTALL_FLAG}, std::string{FROM_TEMP_FLAG}};
  // The copy works in its own folder: the app list starts the uninstall with the install folder
  // as working folder, and Windows keeps a process's working folder from being removed, so the
  // emptied install folder would stay behind.
  return os::start_detached(copy, args, copy.parent_path()).has_value();
}

}  // namespace korvalix
