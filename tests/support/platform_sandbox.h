#pragma once
// A private home for tests of the platform layer: HOME, the XDG folders and the roots of the
// registry, credential and package stand-ins all point into a fresh temporary folder, restored
// when the sandbox ends.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvalix::testing {

class PlatformSandbox {
 public:
  PlatformSandbox();
  ~PlatformSandbox();
  PlatformSandbox(const PlatformSandbox&) = delete;
  PlatformSandbox& operator=(const PlatformSandbox&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path desktop() const { return root_ / "home" / "Desktop"; }
  std::filesystem::path programs() const { return root_ / "home" / ".local" / "share" / "applications"; }
  std::filesystem::path roaming() const { return root_ / "home" / ".config"; }
  std::filesystem::path local() const { return root_ / "home" / ".local" / "share"; }
  std::filesystem::path store_root() const { return root_ / "store"; }

  // Sets (or with none, unsets) a variable for the sandbox's lifetime.
  void set_env(const char* name, const std::optional<std::string>& value);

  // Writes a package record of the package manager stand-in.
  void add_package(std::string_view id, const std::map<std::string, std::string>& fields) const;

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Path of the stand-in setup/uninstaller/app program in the build folder (the macro is defined
// for test programs only, so this stays in the header).
#ifdef KORVALIX_BINARY_DIR
inline std::filesystem::path standin_program() {
  return std::filesystem::path(KORVALIX_BINARY_DIR) / "korvalix-standin-setup";
}
#endif

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view content);

}  // namespace korvalix::testing
