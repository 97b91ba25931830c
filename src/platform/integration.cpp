/*
 * Performs the finish step. A fresh install first applies the user's options: it removes unwanted
 * shortcuts, writes registry values and writes the preferences file. Every mode then copies the
 * running setup into the install folder and registers it as the uninstaller. A fresh install with
 * launchAfter then starts the app. Failures along the way are dropped, and only the launch outcome
 * reaches the caller.
 */
#include "platform/integration.h"

#include <fmt/format.h>

#include <array>
#include <fstream>
#include <system_error>

#include "platform/os/os.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/store.h"
#include "state.h"

namespace korvalix {
namespace fs = std::filesystem;

// The doubled braces print literal braces, and fmt prints a bool as a word, so true gives
// {"autoStart":true}.
std::string prefs_content(bool auto_start) { return fmt::format("{{\"autoStart\":{}}}", auto_start); }

namespace {
constexpr std::array<std::uint8_t, 12> STARTUP_APPROVED_DATA{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

void delete_shortcut(KnownFolder folder) {
  if (auto dir = known_folder(folder)) {
    std::error_code ec;
    fs::remove(*dir / fs::path(std::string{SHORTCUT_FILE}), ec);
  }
}

// Same text apart from the case of ASCII letters.
bool same_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

void write_prefs(bool auto_start) {
  const auto roaming = known_folder(KnownFolder::RoamingAppData);
  if (!roaming) return;  // "AppData bulunamadı"
  const fs::path dir = *roaming / fs::path(std::string{APP_ID});
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Without the folder no preferences file is written, and stream write errors are not checked
  // either.
  if (ec) return;
  std::ofstream out(dir / fs::path(std::string{PREFS_FILE}), std::ios::binary | std::ios::trunc);
  out << prefs_content(auto_start);
}

// The options of a fresh install; returns early where a failed write stops them.
void apply_options(const IntegrationRequest& request) {
  const InstallOptions& o = request.options;
  if (!o.desktopShortcut) delete_shortcut(KnownFolder::Desktop);
  if (!o.startMenu) {
    delete_shortcut(KnownFolder::Programs);
    // If this write fails, the auto-start values and the preferences file are skipped as well.
    if (!write_reg_string(AUMID_KEY, "DisplayName", "Korvalix")) return;
  }
  if (o.autoStart) {
    // The Run value is the quoted full path of the main binary followed by --autostart.
    const std::string run = fmt::format("\"{}\" --autostart", display_text(request.install_dir / path_from_utf8(request.main_binary)));
    if (!write_reg_string(RUN_KEY, "Korvalix", run)) return;
    // The approval value is written only when that key already exists and opens for writing, and
    // its result is ignored.
    if (os::reg_key_opens_for_write(STARTUP_APPROVED_KEY))
      (void)os::reg_set_binary(STARTUP_APPROVED_KEY, "Korvalix", STARTUP_APPROVED_DATA);
  }
  write_prefs(o.autoStart);
}

void register_uninstaller(const fs::path& install_dir) {
  const auto self = os::current_executable();
  if (!self) return;
  const fs::path copy = install_dir / fs::path(std::string{SETUP_COPY_FILE});
  // The setup is not copied over itself when it already runs from the install folder. Paths that
  // differ only in the case of ASCII letters count as the same path.
  if (!same_ascii_folded(display_text(*self), display_text(copy))) {
    // A failed copy leaves the uninstall entry unwritten.
    if (!os::copy_file_replace(*self, copy)) return;  // "kurucu kopyalanamadı"
  }
  (void)write_reg_string(UNINSTALL_KEY, "UninstallString", fmt::format("\"{}\" --uninstall", display_text(copy)));
}
}  // namespace

bool apply_integration(const IntegrationRequest& request) {
  if (request.fresh_install) apply_options(request);
  register_uninstaller(request.install_dir);
  if (request.fresh_install && request.options.launchAfter)
    return launch_app(request.install_dir, request.main_binary).has_value();
  // Returned for an update, for a fresh install without launchAfter, or when the launch failed.
  return false;
}

}  // namespace korvalix
