#pragma once
// Whether the setup can write into a folder and how much room its volume has, and the folder
// dialog's choice of install folder.
#include <asio.hpp>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "runtime.h"
#include "shell/shell.h"
#include "state.h"

namespace korvalix {

// The name that ends the install folder.
inline constexpr const char* PRODUCT_FOLDER_NAME = "Korvalix";
inline constexpr const char* CHOOSE_FOLDER_TITLE = "Kurulum klasörünü seç";

// The path itself when it is an existing directory (links followed), else its closest parent
// that is one, else none.
std::optional<std::filesystem::path> nearest_existing_ancestor(const std::filesystem::path& path);

// Space of the volume of the path's nearest existing ancestor.
std::optional<DiskSpace> free_space(const Platform& platform, const std::filesystem::path& path);

// Never fails: an unwritable or unknown folder is reported as such.
FolderCheck check_folder(const Platform& platform, const std::filesystem::path& path);

// The install folder for a folder picked in the dialog: the pick itself when it is already named
// like the product folder, else the pick joined with that name.
std::filesystem::path chosen_install_folder(const std::filesystem::path& picked);

// The folder dialog: none when the user cancelled. The dialog runs on a thread of its own while
// the calling task waits.
asio::awaitable<std::optional<FolderCheck>> choose_folder(AppHandle shell, std::shared_ptr<Platform> platform,
                                                          std::optional<std::string> current);

}  // namespace korvalix
