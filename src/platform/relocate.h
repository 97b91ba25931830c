#pragma once
// Before an uninstall that starts inside the install folder: continue from a copy in the
// temporary folder, so that the install folder can be removed.
#include <filesystem>

#include "platform/platform.h"

namespace korvalix {

// Whether the running program lies inside the recorded install folder: the Windows path rule on
// Windows, the POSIX rule elsewhere, both compared as display text (args.h).
bool program_inside_install_folder(const std::filesystem::path& program, const std::filesystem::path& location);

// Where the copy goes: the download folder in `temp_dir`, under the setup copy's file name.
std::filesystem::path relocated_copy_path(const std::filesystem::path& temp_dir);

// True when a copy was started from the temporary folder and this process must end; every
// failure gives false and the uninstall goes on in place.
bool relocate_for_uninstall(const Platform& platform);

}  // namespace korvalix
