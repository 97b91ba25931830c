#include "platform/relocate.h"

#include <string>

#include "args.h"
#include "platform/integration.h"
#include "platform/os/os.h"
#include "state.h"

namespace korvalix {
namespace fs = std::filesystem;

bool relocate_for_uninstall(const Platform& platform) {
  const auto app = platform.read_installed_app();
  if (!app) return false;
  const auto self = platform.current_exe();
  if (!self) return false;
  const std::string program = display_text(*self);
  const std::string location = display_text(app->location);
  const bool inside = fs::path::preferred_separator == '\\' ? is_inside_folder_windows(program, location)
                                                            : is_inside_folder_posix(program, location);
  if (!inside) return false;

  const fs::path temp = platform.temp_dir();
  if (temp.empty()) return false;
  const fs::path dir = temp / fs::path(std::string{RELOCATE_DIR});
  if (!os::create_private_folder(dir)) return false;
  const fs::path copy = dir / fs::path(std::string{SETUP_COPY_FILE});
  if (!os::copy_file_replace(*self, copy)) return false;
  const std::string args[] = {"--uninstall", "--from-temp"};
  return os::start_detached(copy, args, std::nullopt).has_value();
}

}  // namespace korvalix
