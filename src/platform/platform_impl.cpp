#include "platform/platform_impl.h"

#include <system_error>

#include "platform/integration.h"
#include "platform/os/os.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/store.h"
#include "platform/uninstall.h"

namespace korvalix {
namespace {

class SystemPlatform final : public Platform {
 public:
  explicit SystemPlatform(PlatformTimings timings) : timings_(timings) {}

  std::optional<InstalledApp> read_installed_app() const override { return korvalix::read_installed_app(); }
  std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override {
    return korvalix::known_folder(folder);
  }
  std::vector<Pid> find_running_app_pids(const std::filesystem::path& exe, const std::optional<StorePackage>& store,
                                         bool include_store) const override {
    return korvalix::find_running_app_pids(exe, store, include_store);
  }
  bool kill_pids(const std::vector<Pid>& pids) const override { return korvalix::kill_pids(pids, timings_); }
  std::expected<std::uint32_t, std::string> run_app_installer(const std::filesystem::path& setup,
                                                              const std::string& arguments) const override {
    return run_and_wait(setup, arguments);
  }
  std::expected<void, std::string> launch_app(const std::filesystem::path& folder,
                                              const std::string& main_binary) const override {
    return korvalix::launch_app(folder, main_binary);
  }
  void shell_open(const std::string& target) const override { korvalix::shell_open(target); }
  int forward_to_uninstaller(const std::string& arguments) const override {
    return static_cast<int>(korvalix::forward_to_uninstaller(arguments));
  }
  std::optional<StorePackage> find_store_package() const override { return korvalix::find_store_package(); }
  std::expected<void, StoreRetireError> retire_store_edition(const StorePackage& package) const override {
    return korvalix::retire_store_edition(package, timings_);
  }
  bool apply_integration(const IntegrationRequest& request) const override {
    return korvalix::apply_integration(request);
  }
  bool platform_uninstall(const UninstallRequest& request) const override {
    return korvalix::platform_uninstall(request);
  }
  std::optional<DiskSpace> free_space(const os::Folder& folder, const std::filesystem::path&) const override {
    auto r = os::disk_space(folder);
    if (!r) return std::nullopt;
    return DiskSpace{r->free_bytes, r->total_bytes};
  }
  std::optional<std::filesystem::path> current_exe() const override { return os::current_executable(); }
  std::filesystem::path temp_dir() const override {
    std::error_code ec;
    auto p = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path() : p;
  }
  std::optional<std::string> environment(std::string_view name) const override {
    return os::environment_variable(name);
  }
  std::uint32_t process_id() const override { return os::current_process_id(); }

 private:
  PlatformTimings timings_;
};

}  // namespace

std::shared_ptr<Platform> make_platform(PlatformTimings timings) {
  return std::make_shared<SystemPlatform>(timings);
}

}  // namespace korvalix
