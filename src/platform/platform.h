#pragma once
// The machine as the engine sees it: every registry, folder, process, Store, integration and
// system operation the jobs and commands call. Implementations keep no state and must be callable
// from any thread at the same time. The engine decides which calls run on its blocking pool
// (marked "long" below); the others are quick and run inline.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace korvalix {

namespace os {
class Folder;
}

using Pid = std::uint32_t;

// Space on the volume of a folder, as available to the current user.
struct DiskSpace {
  std::uint64_t available = 0;
  std::uint64_t total = 0;
  bool operator==(const DiskSpace&) const = default;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // --- registry and known folders ---
  // The app's recorded install, or none when nothing (or no install folder) is recorded.
  virtual std::optional<InstalledApp> read_installed_app() const = 0;
  virtual std::optional<std::filesystem::path> known_folder(KnownFolder folder) const = 0;

  // --- processes and programs ---
  // Processes running `exe`; with include_store also those running from the Store package's folder.
  virtual std::vector<Pid> find_running_app_pids(const std::filesystem::path& exe,
                                                 const std::optional<StorePackage>& store,
                                                 bool include_store) const = 0;
  // Long. Ends the processes; true when every listed process is gone.
  virtual bool kill_pids(const std::vector<Pid>& pids) const = 0;
  // Long. Runs the app's setup with one raw argument text and waits: its exit code, or why it
  // could not be started.
  virtual std::expected<std::uint32_t, std::string> run_app_installer(const std::filesystem::path& setup,
                                                                      const std::string& arguments) const = 0;
  // Starts the installed app without waiting for it.
  virtual std::expected<void, std::string> launch_app(const std::filesystem::path& folder,
                                                      const std::string& main_binary) const = 0;
  // Opens a link or a system page with the user's default handler; the outcome is not reported.
  virtual void shell_open(const std::string& target) const = 0;
  // Hands NSIS switches to the installed app's uninstaller and waits: its exit code (1 when it
  // cannot be found or started).
  virtual int forward_to_uninstaller(const std::string& arguments) const = 0;

  // --- Store edition ---
  // Long. The current user's Store edition of the app, if any (a failed lookup gives none).
  virtual std::optional<StorePackage> find_store_package() const = 0;
  // Long. Closes the Store edition, copies its data out and removes the package.
  virtual std::expected<void, StoreRetireError> retire_store_edition(const StorePackage& package) const = 0;

  // --- finish step and uninstall ---
  // Long. Applies the install options; true when it started the app.
  virtual bool apply_integration(const IntegrationRequest& request) const = 0;
  // Long. Runs the app's uninstaller and removes what it leaves; false when the uninstaller could
  // not be started or failed.
  virtual bool platform_uninstall(const UninstallRequest& request) const = 0;

  // --- system facts ---
  // Space of the volume holding `folder` (an existing folder, held open; `path` names it), or none
  // when the query fails. The query goes to the open folder, not to its path again, so a path the
  // system takes in no single call (deeper than PATH_MAX) is answered too.
  virtual std::optional<DiskSpace> free_space(const os::Folder& folder, const std::filesystem::path& path) const = 0;
  // Path of the running executable, when it can be had.
  virtual std::optional<std::filesystem::path> current_exe() const = 0;
  // The system temporary folder.
  virtual std::filesystem::path temp_dir() const = 0;
  // An environment variable, when set.
  virtual std::optional<std::string> environment(std::string_view name) const = 0;
  virtual std::uint32_t process_id() const = 0;
};

}  // namespace korvalix
