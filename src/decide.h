#pragma once
// Decisions taken once at start-up from the program's own name and the user's folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvalix {

// Which installer file name the download uses; decided from the program's file name.
enum class InstallSource : std::uint8_t { Website = 0, Discord = 1, Direct = 2 };

// Our folder in the system temporary folder (download folder, uninstall copy).
inline constexpr std::string_view DOWNLOAD_FOLDER_NAME = "Korvalix-Setup";
// The app's folder in the local application-data folder.
inline constexpr std::string_view INSTALL_FOLDER_NAME = "Korvalix";

// `file_name`: the program's file name as text, or none when it cannot be read.
InstallSource detect_install_source(const std::optional<std::string>& file_name);

// File name of the app installer inside the download folder.
std::string_view installer_file_name(InstallSource source);

// The file-name part of the running program's path as display text (U+FFFD for
// what cannot be represented); none without a path or without a file-name part.
std::optional<std::string> program_file_name(const std::optional<std::filesystem::path>& exe);

// The temporary folder joined with DOWNLOAD_FOLDER_NAME.
std::filesystem::path download_dir_for(const std::filesystem::path& temp_dir);

// The local application-data folder: the known folder, else the LOCALAPPDATA value
// when it is set and not empty, else the temporary folder.
std::filesystem::path local_app_data_dir(const std::optional<std::filesystem::path>& known_folder,
                                         const std::optional<std::filesystem::path>& localappdata_env,
                                         const std::filesystem::path& temp_dir);

// The local application-data folder (as local_app_data_dir picks it) joined with
// INSTALL_FOLDER_NAME.
std::filesystem::path default_install_dir_for(
    const std::optional<std::filesystem::path>& known_folder,
    const std::optional<std::filesystem::path>& localappdata_env, const std::filesystem::path& temp_dir);

}  // namespace korvalix
