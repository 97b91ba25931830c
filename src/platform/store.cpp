#include "platform/store.h"

#include <fmt/format.h>

#include <system_error>
#include <thread>

#include "platform/os/os.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "state.h"

namespace korvalix {
namespace fs = std::filesystem;

std::optional<StorePackage> find_store_package() {
  for (auto& e : os::list_packages()) {
    if (!e.name || *e.name != STORE_PACKAGE_NAME) continue;
    if (!e.full_name || !e.family_name) continue;
    return StorePackage{std::move(*e.full_name), std::move(*e.family_name), std::move(e.installed_path)};
  }
  return std::nullopt;
}

std::expected<void, std::string> merge_copy_dir(const fs::path& source, const fs::path& target) {
  if (!os::is_folder(source)) return {};
  if (auto r = os::create_folders(target); !r) return std::unexpected(r.error().message);
  auto entries = os::list_folder(source);
  if (!entries) return std::unexpected(entries.error().message);
  for (const os::FolderEntry& entry : *entries) {
    const fs::path from = source / entry.name;
    const fs::path dest = target / entry.name;
    if (entry.folder) {
      if (auto r = merge_copy_dir(from, dest); !r) return r;
      continue;
    }
    const auto target_time = os::last_write_time(dest);
    if (entry.last_write && target_time && *target_time >= *entry.last_write) continue;
    fs::path temp = dest;
    temp += fs::path(std::string(COPY_TEMP_SUFFIX));
    if (auto r = os::copy_file_replace(from, temp); !r) return std::unexpected(r.error().message);
    if (auto r = os::replace_file(temp, dest); !r) return std::unexpected(r.error().message);
  }
  return {};
}

std::string fmt_store_retire_error(const StoreRetireError& error) {
  if (error.kind == StoreRetireError::Kind::Data) return fmt::format("veri aktarılamadı: {}", error.message);
  return fmt::format("paket kaldırılamadı: {}", error.message);
}

namespace {
StoreRetireError data_error(std::string text) { return {StoreRetireError::Kind::Data, std::move(text)}; }

std::string code_text(std::uint32_t code, std::string_view message) { return fmt::format("{:#x} {}", code, message); }

// Asks for the removal and follows it to its end; the text of what went wrong, if anything.
std::optional<std::string> remove_package(const std::string& full_name, const PlatformTimings& timings) {
  auto started = os::start_package_removal(full_name);
  if (!started) return code_text(started.error().code, started.error().message);
  os::PackageRemoval& op = **started;
  const auto deadline = std::chrono::steady_clock::now() + timings.store_remove_timeout;
  for (;;) {
    auto status = op.status();
    if (!status) return code_text(status.error().code, status.error().message);
    if (*status != os::RemovalStatus::Started) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      op.cancel();
      return fmt::format("{} sn içinde bitmedi",
                         std::chrono::duration_cast<std::chrono::seconds>(timings.store_remove_timeout).count());
    }
    std::this_thread::sleep_for(timings.store_poll_interval);
  }
  auto result = op.results();
  if (!result) return code_text(result.error().code, result.error().message);
  if (!result->extended_error || *result->extended_error >= 0) return std::nullopt;
  return code_text(static_cast<std::uint32_t>(*result->extended_error), result->error_text.value_or(""));
}
}  // namespace

std::expected<void, StoreRetireError> retire_store_edition(const StorePackage& package,
                                                           const PlatformTimings& timings) {
  const auto local = known_folder(KnownFolder::LocalAppData);
  if (!local) return std::unexpected(data_error("LocalAppData yok"));
  const auto roaming = known_folder(KnownFolder::RoamingAppData);
  if (!roaming) return std::unexpected(data_error("AppData yok"));

  if (package.installed_path) {
    const auto pids = pids_under_dir(*package.installed_path);
    if (!pids.empty() && !kill_pids(pids, timings)) return std::unexpected(data_error("Store uygulaması kapatılamadı"));
  }

  const fs::path app_id(std::string{APP_ID});
  const fs::path cache = *local / "Packages" / fs::path(std::u8string(package.family_name.begin(),
                                                                        package.family_name.end())) / "LocalCache";
  const std::pair<fs::path, fs::path> pairs[] = {
      {cache / "Roaming" / app_id, *roaming / app_id},
      {cache / "Local" / app_id, *local / app_id},
  };
  for (const auto& [source, target] : pairs) {
    if (auto r = merge_copy_dir(source, target); !r)
      return std::unexpected(data_error(fmt::format("{}: {}", display_text(source), r.error())));
  }

  const auto removal_error = remove_package(package.full_name, timings);
  if (!find_store_package()) return {};
  return std::unexpected(
      StoreRetireError{StoreRetireError::Kind::Remove, removal_error.value_or("kaldırma sonrası hâlâ kurulu")});
}

}  // namespace korvalix
