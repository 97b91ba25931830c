#pragma once
// The app's registry entries and the shell folders, all for the current user.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace korvalix {

inline constexpr std::string_view UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvalix";
inline constexpr std::string_view SETTINGS_KEY = "Software\\Korvalix\\Korvalix";
inline constexpr std::string_view AUMID_KEY = "Software\\Classes\\AppUserModelId\\app.korvalix.desktop";
inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view STARTUP_APPROVED_KEY =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The REG_SZ value (the default value when `name` is none); none when missing, of another type,
// of size 0, or unreadable.
std::optional<std::string> read_reg_string(std::string_view key, const std::optional<std::string>& name);

// Sets a REG_SZ value, creating missing keys. Error: "kayıt defterine yazılamadı (<key>): <status>".
std::expected<void, std::string> write_reg_string(std::string_view key, const std::optional<std::string>& name,
                                                  std::string_view data);

// Deletes the key with everything below it; reports nothing.
void delete_reg_tree(std::string_view key);

std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// The recorded install from the app's uninstall entry, or none.
std::optional<InstalledApp> read_installed_app();

}  // namespace korvalix
