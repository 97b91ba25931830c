/*
 * Declares Gate, a one-shot handshake between a blocking operation and a test, and FakePlatform.
 * FakePlatform answers Platform calls from public std::function hooks or public fields and records
 * kill, lookup, launch and open requests in Calls. Tests replace hooks before the engine runs. The
 * default lambdas return empty results, success or zero, except integration, which reports
 * failure. Recording uses a mutable mutex so const overrides can append from engine threads while
 * a test reads a snapshot through calls().
 */
#pragma once
// An in-memory platform layer for engine tests. Every operation calls a replaceable function;
// the defaults describe a clean machine (nothing installed, no Store edition, nothing running)
// and record what the engine asked for.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace korvalix::testing {

// Lets a test hold a blocking operation until it has looked at the engine meanwhile.
class Gate {
 public:
  // Called by the operation: marks it entered, then waits until opened.
  void pass();
  // Lets every current and later pass() return; nothing closes the gate again.
  void open();
  // Bounded wait until an operation reached the gate.
  bool wait_entered(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // Both flags only ever go from false to true, so one Gate serves one handshake.
  bool entered_ = false;
  bool open_ = false;
};

class FakePlatform : public Platform {
 public:
  std::optional<InstalledApp> read_installed_app() const override { return on_read_installed_app(); }
  std::optional<std::filesystem::path> known_folder(KnownFolder f) const override { return on_known_folder(f); }
  std::vector<Pid> find_running_app_pids(const std::filesystem::path& exe, const std::optional<StorePackage>& store,
                                         bool include_store) const override;
  bool kill_pids(const std::vector<Pid>& pids) const override;
  std::expected<std::uint32_t, std::string> run_app_installer(const std::filesystem::path& setup,
                                                              const std::string& arguments) const override {
    return on_run_app_installer(setup, arguments);
  }
  std::expected<void, std::string> launch_app(const std::filesystem::path& folder,
                                              const std::string& main_binary) const override;
  void shell_open(const std::string& target) const override;
  // The hook's int is returned unchanged.
  int forward_to_uninstaller(const std::string& arguments) const override { return on_forward(arguments); }
  std::optional<StorePackage> find_store_package() const override { return on_find_store_package(); }
  std::expected<void, StoreRetireError> retire_store_edition(const StorePackage& p) const override {
    return on_retire_store_edition(p);
  }
  bool apply_integration(const IntegrationRequest& r) const override { return on_apply_integration(r); }
  bool platform_uninstall(const UninstallRequest& r) const override { return on_platform_uninstall(r); }
  // The os::Folder argument is dropped; the hook sees only the directory.
  std::optional<DiskSpace> free_space(const os::Folder&, const std::filesystem::path& dir) const override {
    return on_free_space(dir);
  }
  // exe is empty unless set, so current_exe reports no path by default.
  std::optional<std::filesystem::path> current_exe() const override { return exe; }
  std::filesystem::path temp_dir() const override { return temp; }
  std::optional<std::string> environment(std::string_view name) const override;
  std::uint32_t process_id() const override { return pid; }

  // Replaceable behaviour (set before the engine runs).
  std::function<std::optional<InstalledApp>()> on_read_installed_app = [] { return std::optional<InstalledApp>{}; };
  std::function<std::optional<std::filesystem::path>(KnownFolder)> on_known_folder = [](KnownFolder) {
    return std::optional<std::filesystem::path>{};
  };
  std::function<std::vector<Pid>(const std::filesystem::path&, bool)> on_find_running = [](auto&, bool) {
    return std::vector<Pid>{};
  };
  // Killing reports success by default.
  std::function<bool(const std::vector<Pid>&)> on_kill = [](const std::vector<Pid>&) { return true; };
  std::function<std::expected<std::uint32_t, std::string>(const std::filesystem::path&, const std::string&)>
      on_run_app_installer = [](auto&, auto&) { return std::expected<std::uint32_t, std::string>(0u); };
  std::function<int(const std::string&)> on_forward = [](const std::string&) { return 0; };
  std::function<std::optional<StorePackage>()> on_find_store_package = [] { return std::optional<StorePackage>{}; };
  std::function<std::expected<void, StoreRetireError>(const StorePackage&)> on_retire_store_edition =
      [](const StorePackage&) { return std::expected<void, StoreRetireError>{}; };
  // Integration reports failure by default, while uninstall below reports success.
  std::function<bool(const IntegrationRequest&)> on_apply_integration = [](const IntegrationRequest&) {
    return false;
  };
  std::function<bool(const UninstallRequest&)> on_platform_uninstall = [](const UninstallRequest&) { return true; };
  std::function<std::optional<DiskSpace>(const std::filesystem::path&)> on_free_space = [](auto&) {
    return std::optional<DiskSpace>{};
  };
  std::optional<std::filesystem::path> exe;
  // Same root as the engine fixture's download_dir.
  std::filesystem::path temp = "/nonexistent-temp";
  std::vector<std::pair<std::string, std::string>> env;
  std::uint32_t pid = 4242;

  // What the engine asked for.
  struct Calls {
    // One entry per kill_pids call, holding the whole list passed.
    std::vector<std::vector<Pid>> killed;
    std::vector<std::tuple<std::filesystem::path, bool>> running_lookups;  // exe, include_store
    std::vector<std::pair<std::filesystem::path, std::string>> launched;
    std::vector<std::string> opened;
  };
  Calls calls() const;

 private:
  mutable std::mutex m_;
  // Mutable so const overrides can record; guarded by m_.
  mutable Calls calls_;
};

}  // namespace korvalix::testing
