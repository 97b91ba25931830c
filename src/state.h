#pragma once
// The setup state the page shows, its records and enumerations. The JSON wire form is written by
// serialize_setup_state / serialize_folder_check (state.cpp).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvalix {

enum class Screen : std::uint8_t {
  welcome,
  installing,
  done,
  doneLaunching,
  installed,
  network,
  disk,
  appRunning,
  uninstall,
  uninstalled,
  storeInstalled,
  newerInstalled,
  signature,
  failed,
};

enum class Mode : std::uint8_t { install, update, repair, uninstall };

enum class Step : std::uint8_t { check, download, retireStore, place, finish };

struct InstalledInfo {
  std::string version;
  std::string location;
  bool operator==(const InstalledInfo&) const = default;
};

// Also the document "stable/setup.json" on the download server.
struct SetupInfo {
  std::string version;
  std::uint64_t downloadBytes = 0;
  std::uint64_t installedBytes = 0;
  bool operator==(const SetupInfo&) const = default;
};

struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
  double bytesPerSec = 0.0;
  bool operator==(const DownloadProgress&) const = default;
};

struct DiskShortage {
  std::string drive;
  std::uint64_t freeBytes = 0;
  std::uint64_t neededBytes = 0;
  bool operator==(const DiskShortage&) const = default;
};

struct InstallOptions {
  std::string location;
  bool desktopShortcut = true;
  bool startMenu = true;
  bool autoStart = true;
  bool launchAfter = true;
  bool operator==(const InstallOptions&) const = default;
};

struct FolderCheck {
  std::string path;
  bool writable = false;
  std::optional<std::uint64_t> freeBytes;  // none together with totalBytes
  std::optional<std::uint64_t> totalBytes;
  bool operator==(const FolderCheck&) const = default;
};

struct SetupState {
  Screen screen = Screen::welcome;
  Mode mode = Mode::install;
  bool quick = false;
  bool busy = true;
  std::optional<std::string> manifestVersion;
  std::optional<InstalledInfo> installed;
  std::optional<std::string> storePfn;
  std::optional<SetupInfo> sizes;
  std::string defaultLocation;
  InstallOptions options;
  Step step = Step::check;
  std::optional<DownloadProgress> progress;
  std::optional<std::uint64_t> retryAtMs;
  std::optional<DiskShortage> disk;
  bool operator==(const SetupState&) const = default;
};

// The initial state for a default install folder shown as `location`.
SetupState initial_setup_state(const std::string& location);

// Wire texts of the enumerations ("welcome", "doneLaunching", "retireStore", ...).
const char* wire_text(Screen s);
const char* wire_text(Mode m);
const char* wire_text(Step s);

// A path as text; characters that cannot be represented become U+FFFD.
std::string display_text(const std::filesystem::path& p);

// UTF-8 text (from the page or the state) as a path.
std::filesystem::path path_from_text(std::string_view text);

SetupState clone_setup_state(const SetupState& s);
std::string serialize_setup_state(const SetupState& s);
std::string serialize_folder_check(const FolderCheck& c);

}  // namespace korvalix
