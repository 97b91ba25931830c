#pragma once
// Records that the engine and the platform layer hand to each other.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "state.h"

namespace korvalix {

// The installed app as recorded in its per-user uninstall entry.
struct InstalledApp {
  std::string version;             // DisplayVersion as stored; empty when absent
  std::filesystem::path location;  // install folder; never empty
  std::string main_binary;         // MainBinaryName, or DEFAULT_MAIN_BINARY
  bool operator==(const InstalledApp&) const = default;
};

enum class KnownFolder : std::uint8_t { Desktop, Programs, RoamingAppData, LocalAppData };

// A Microsoft Store edition of the app.
struct StorePackage {
  std::string full_name;
  std::string family_name;
  std::optional<std::filesystem::path> installed_path;
  bool operator==(const StorePackage&) const = default;
};

// Why retiring the Store edition failed: before the removal (Data) or the removal itself (Remove).
struct StoreRetireError {
  enum class Kind : std::uint8_t { Data, Remove };
  Kind kind;
  std::string message;
};

// What the finish step hands to the platform layer.
struct IntegrationRequest {
  std::filesystem::path install_dir;
  std::string main_binary;
  InstallOptions options;  // its location is not used
  bool fresh_install = false;
};

// What the uninstall hands to the platform layer.
struct UninstallRequest {
  std::optional<InstalledApp> installed;
  bool keep_data = false;
};

}  // namespace korvalix
