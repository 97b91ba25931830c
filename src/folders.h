#pragma once
// Whether the setup can write into a folder and how much room its volume has, and the folder
// dialog's choice of install folder.
#include <asio.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "runtime.h"
#include "shell/shell.h"
#include "state.h"

namespace korvalix {

// The name that ends the install folder.
inline constexpr const char* PRODUCT_FOLDER_NAME = "Korvalix";
inline constexpr const char* CHOOSE_FOLDER_TITLE = "Kurulum klasörünü seç";

// How a path is walked down to its nearest existing folder: where the walk starts (the root, or
// the drive or share with the separator after it; empty for a relative path, whose working folder
// is not an answer itself) and the names below it, one folder each. Empty and "." components are
// dropped. Under the Windows rule "/" separates too and ".." takes the name before it away, as
// Windows reads a path; a path in the "\\?\" form is taken as written.
struct PathSteps {
  std::string start;
  std::vector<std::string> names;
  bool operator==(const PathSteps&) const = default;
};
PathSteps windows_path_steps(std::string_view path);
PathSteps posix_path_steps(std::string_view path);

// The path itself when it is an existing directory (links followed), else its closest parent
// that is one, else none. The path is walked down from its start one folder at a time, so the
// cost grows with the number of components, not with its square.
std::optional<std::filesystem::path> nearest_existing_ancestor(const std::filesystem::path& path);

// Space of the volume of the path's nearest existing ancestor.
std::optional<DiskSpace> free_space(const Platform& platform, const std::filesystem::path& path);

// Never fails: an unwritable or unknown folder is reported as such. Keeps no state and takes no
// lock, so any thread may run it (the blocking pool included).
FolderCheck check_folder(const Platform& platform, const std::filesystem::path& path);

// The install folder for a folder picked in the dialog: the pick itself when it is already named
// like the product folder, else the pick joined with that name.
std::filesystem::path chosen_install_folder(const std::filesystem::path& picked);

// The folder dialog: none when the user cancelled. The dialog runs on a thread of its own while
// the calling task waits.
asio::awaitable<std::optional<FolderCheck>> choose_folder(AppHandle shell, std::shared_ptr<Platform> platform,
                                                          std::optional<std::string> current);

}  // namespace korvalix
