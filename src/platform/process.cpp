#include "platform/process.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/unicode_text.h"
#include "platform/registry.h"
#include "state.h"

namespace korvalix {
namespace fs = std::filesystem;

ProcessSnapshot process_snapshot() { return os::list_processes(); }

std::string comparison_form(const fs::path& p) { return unicode_lower(display_text(p)); }

bool match_exe_path(const os::ProcessEntry& process, std::string_view target_form) {
  return process.exe && comparison_form(*process.exe) == target_form;
}

bool match_exe_prefix(const os::ProcessEntry& process, std::string_view prefix) {
  return process.exe && comparison_form(*process.exe).starts_with(prefix);
}

std::vector<std::uint32_t> find_running_app_pids(const fs::path& exe, const std::optional<StorePackage>& store,
                                                 bool include_store) {
  const std::string target = comparison_form(exe);
  std::vector<std::uint32_t> pids;
  for (const auto& p : process_snapshot()) {
    if (match_exe_path(p, target)) pids.push_back(p.pid);
  }
  if (include_store && store && store->installed_path) {
    const auto more = pids_under_dir(*store->installed_path);
    pids.insert(pids.end(), more.begin(), more.end());
  }
  return pids;
}

std::vector<std::uint32_t> pids_under_dir(const fs::path& folder) {
  std::string prefix = comparison_form(folder);
  if (prefix.empty() || prefix.back() != static_cast<char>(fs::path::preferred_separator))
    prefix += static_cast<char>(fs::path::preferred_separator);
  std::vector<std::uint32_t> pids;
  for (const auto& p : process_snapshot()) {
    if (match_exe_prefix(p, prefix)) pids.push_back(p.pid);
  }
  return pids;
}

namespace {
bool present(const ProcessSnapshot& snap, std::uint32_t pid) {
  return std::any_of(snap.begin(), snap.end(), [pid](const auto& p) { return p.pid == pid; });
}
bool any_present(const ProcessSnapshot& snap, const std::vector<std::uint32_t>& pids) {
  return std::any_of(pids.begin(), pids.end(), [&](std::uint32_t pid) { return present(snap, pid); });
}
}  // namespace

bool kill_pids(const std::vector<std::uint32_t>& pids, const PlatformTimings& timings) {
  if (pids.empty()) return true;
  const ProcessSnapshot snap = process_snapshot();
  for (const std::uint32_t pid : pids) {
    if (present(snap, pid)) os::force_kill(pid);
  }
  const auto deadline = std::chrono::steady_clock::now() + timings.kill_timeout;
  for (;;) {
    if (!any_present(process_snapshot(), pids)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(timings.kill_poll_interval);
  }
}

std::expected<std::uint32_t, std::string> run_and_wait(const fs::path& program, std::string_view arguments) {
  auto r = os::run_wait(program, arguments);
  if (!r) return std::unexpected(fmt::format("{} başlatılamadı: {}", display_text(program), r.error()));
  return *r;
}

std::expected<std::uint32_t, std::string> run_uninstaller(const fs::path& folder, std::string_view arguments) {
  return run_and_wait(folder / UNINSTALLER_FILE, arguments);
}

std::expected<void, std::string> launch_app(const fs::path& folder, std::string_view main_binary) {
  const fs::path exe = folder / fs::path(std::u8string(main_binary.begin(), main_binary.end()));
  if (auto r = os::start_detached(exe, {}, folder); !r)
    return std::unexpected(fmt::format("{} başlatılamadı: {}", display_text(exe), r.error()));
  return {};
}

void shell_open(std::string_view target) { os::shell_open(target); }

std::uint32_t forward_to_uninstaller(std::string_view arguments) {
  std::optional<fs::path> folder;
  if (auto self = os::current_executable()) {
    std::error_code ec;
    if (fs::is_regular_file(self->parent_path() / UNINSTALLER_FILE, ec)) folder = self->parent_path();
  }
  if (!folder) {
    auto app = read_installed_app();
    if (!app) return 1;
    folder = app->location;
  }
  return run_uninstaller(*folder, arguments).value_or(1);
}

}  // namespace korvalix
