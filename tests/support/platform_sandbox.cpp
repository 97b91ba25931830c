#include "platform_sandbox.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korvalix::testing {
namespace fs = std::filesystem;

PlatformSandbox::PlatformSandbox() {
  std::string tmpl = (fs::temp_directory_path() / "korvalix-platform-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  const fs::path home = root_ / "home";
  for (const auto& d : {desktop(), programs(), roaming(), local(), store_root()}) fs::create_directories(d);
  set_env("HOME", home.string());
  set_env("XDG_CONFIG_HOME", roaming().string());
  set_env("XDG_DATA_HOME", local().string());
  set_env("XDG_DESKTOP_DIR", desktop().string());
  set_env("KORVALIX_REGISTRY_ROOT", (root_ / "registry").string());
  set_env("KORVALIX_CREDENTIALS_ROOT", (root_ / "credentials").string());
  set_env("KORVALIX_STORE_ROOT", store_root().string());
  for (const char* v : {"KORVALIX_STANDIN_VERSION", "KORVALIX_STANDIN_EXIT", "KORVALIX_STANDIN_NO_APP",
                        "KORVALIX_STANDIN_BINARY", "KORVALIX_STANDIN_UNINSTALL_EXIT", "KORVALIX_STANDIN_LOG"})
    set_env(v, std::nullopt);
}

PlatformSandbox::~PlatformSandbox() {
  for (const auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void PlatformSandbox::set_env(const char* name, const std::optional<std::string>& value) {
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) ::setenv(name, value->c_str(), 1);
  else ::unsetenv(name);
}

void PlatformSandbox::add_package(std::string_view id, const std::map<std::string, std::string>& fields) const {
  std::string text;
  for (const auto& [k, v] : fields) text += k + "=" + v + "\n";
  write_file(store_root() / (std::string(id) + ".package"), text);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace korvalix::testing
