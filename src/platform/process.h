#pragma once
// Finding, ending and starting other processes: the app, its setup and uninstaller, the shell.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os.h"
#include "platform/timings.h"
#include "platform/types.h"

namespace korvalix {

inline constexpr std::string_view UNINSTALLER_FILE = "uninstall.exe";
inline constexpr std::chrono::milliseconds KILL_TIMEOUT{5000};
inline constexpr std::chrono::milliseconds KILL_POLL_INTERVAL{200};

using ProcessSnapshot = std::vector<os::ProcessEntry>;

ProcessSnapshot process_snapshot();

// A path as compared with another: its text, lower-cased with the full Unicode mapping.
std::string comparison_form(const std::filesystem::path& p);

bool match_exe_path(const os::ProcessEntry& process, std::string_view target_form);
bool match_exe_prefix(const os::ProcessEntry& process, std::string_view prefix);

// Processes running `exe`, then (with include_store) those under the Store package's folder.
std::vector<std::uint32_t> find_running_app_pids(const std::filesystem::path& exe,
                                                 const std::optional<StorePackage>& store, bool include_store);

// Processes whose executable lies anywhere below `folder` (not the folder itself).
std::vector<std::uint32_t> pids_under_dir(const std::filesystem::path& folder);

// Ends the listed processes and waits until they are gone; false when some is still there
// `kill_timeout` after the last forced end.
bool kill_pids(const std::vector<std::uint32_t>& pids, const PlatformTimings& timings = {});

// Runs `program` with one raw argument text and waits: its exit code, or
// "<program> başlatılamadı: <reason>".
std::expected<std::uint32_t, std::string> run_and_wait(const std::filesystem::path& program,
                                                       std::string_view arguments);

std::expected<std::uint32_t, std::string> run_uninstaller(const std::filesystem::path& folder,
                                                          std::string_view arguments);

// Starts the app from its folder without waiting for it.
std::expected<void, std::string> launch_app(const std::filesystem::path& folder, std::string_view main_binary);

void shell_open(std::string_view target);

// The "--uninstall" pass-through: the uninstaller's exit code, 1 when it cannot be found or started.
std::uint32_t forward_to_uninstaller(std::string_view arguments);

// Closures for the blocking pool: each owns its inputs and runs its call once.
inline auto close_app_processes_blocking(std::vector<std::uint32_t> pids, PlatformTimings timings = {}) {
  return [pids = std::move(pids), timings]() { return kill_pids(pids, timings); };
}
inline auto run_app_installer_blocking(std::filesystem::path setup, std::string arguments) {
  return [setup = std::move(setup), arguments = std::move(arguments)]() { return run_and_wait(setup, arguments); };
}

}  // namespace korvalix
