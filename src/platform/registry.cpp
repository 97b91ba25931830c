#include "platform/registry.h"

#include <fmt/format.h>

#include "base/unicode_text.h"
#include "platform/os/os.h"
#include "platform/paths.h"

namespace korvalix {

std::optional<std::string> read_reg_string(std::string_view key, const std::optional<std::string>& name) {
  return os::reg_get_sz(key, name);
}

std::expected<void, std::string> write_reg_string(std::string_view key, const std::optional<std::string>& name,
                                                  std::string_view data) {
  if (auto r = os::reg_set_sz(key, name, data); !r)
    return std::unexpected(fmt::format("kayıt defterine yazılamadı ({}): {}", key, r.error()));
  return {};
}

void delete_reg_tree(std::string_view key) { os::reg_delete_tree(key); }

std::optional<std::filesystem::path> known_folder(KnownFolder folder) { return os::known_folder_path(folder); }

namespace {
// The same name the engine knows for an unrecorded main executable (flow.h).
constexpr std::string_view DEFAULT_MAIN_BINARY = "korvalix-desktop.exe";

bool is_blank(std::string_view s) { return trim_unicode_white_space(s).empty(); }

// Trimmed, then every leading and trailing double quote removed (no second trim).
std::string_view strip_location(std::string_view s) {
  s = trim_unicode_white_space(s);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}
}  // namespace

std::optional<InstalledApp> read_installed_app() {
  const std::string key(UNINSTALL_KEY);
  bool present = false;
  for (const char* name : {"DisplayVersion", "UninstallString", "InstallLocation"}) {
    if (auto v = read_reg_string(key, name); v && !is_blank(*v)) {
      present = true;
      break;
    }
  }
  if (!present) return std::nullopt;

  std::optional<std::string> location;
  if (auto v = read_reg_string(key, "InstallLocation")) {
    if (auto stripped = strip_location(*v); !stripped.empty()) location = std::string(stripped);
  }
  if (!location) {
    if (auto v = read_reg_string(SETTINGS_KEY, std::nullopt); v && !is_blank(*v)) location = *v;
  }
  if (!location) return std::nullopt;

  InstalledApp app;
  app.version = read_reg_string(key, "DisplayVersion").value_or("");
  app.location = path_from_utf8(*location);
  auto binary = read_reg_string(key, "MainBinaryName");
  app.main_binary = binary && !binary->empty() ? *binary : std::string(DEFAULT_MAIN_BINARY);
  return app;
}

}  // namespace korvalix
