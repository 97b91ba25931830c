#pragma once
// Where the POSIX stand-ins keep what Windows keeps in the registry, the Credential Manager and
// the package manager, so that tests and the stand-in app setup can lay out the same files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvalix::os::posix {

// Registry root: $KORVALIX_REGISTRY_ROOT, else <config home>/korvalix-registry.
std::filesystem::path registry_root();
// Folder of a key ("Software\Korvalix\Korvalix" -> <root>/Software/Korvalix/Korvalix).
std::filesystem::path registry_key_dir(std::string_view key);
// File of a value inside its key's folder: "=" + the name ("=" alone for the default value).
std::filesystem::path registry_value_file(std::string_view key, const std::optional<std::string>& name);
// Writes a value file of any type ("REG_SZ", "REG_DWORD", ...) with raw data bytes.
bool registry_write_raw(std::string_view key, const std::optional<std::string>& name,
                        std::string_view type, std::string_view data);

// Credentials: $KORVALIX_CREDENTIALS_ROOT, else <data home>/korvalix-credentials; one file per
// target name.
std::filesystem::path credentials_root();
std::filesystem::path credential_file(std::string_view target);
bool credential_write(std::string_view target, std::string_view secret);

// Packages: $KORVALIX_STORE_ROOT, else <data home>/korvalix-store; one "<id>.package" record each.
std::filesystem::path store_root();

// One path part made safe as a file name ('%', '/', '=', NUL and a leading '.' percent-encoded).
std::string encode_name(std::string_view part);

// Writes a file through a temporary file in the same folder and a rename. The error is errno.
int write_file_atomic(const std::filesystem::path& file, std::string_view content, unsigned mode = 0644);

// Removes the entry `name` of the folder open as `dir_fd` with everything below it. Links are
// removed themselves, never entered, and every folder is entered by a descriptor, so a link or
// move made meanwhile cannot lead the removal out of the tree. Errors are ignored.
void remove_tree_at(int dir_fd, const std::string& name);

// $HOME-relative defaults of the XDG base folders.
std::filesystem::path config_home();
std::filesystem::path data_home();

}  // namespace korvalix::os::posix
