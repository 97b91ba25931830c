// Registry stand-in: a folder tree under registry_root(), one folder per key (the key path's
// '\'-separated parts, each encoded as a file name) and one file per value named "=" + the value
// name ("=" for the default value). A value file holds its type ("REG_SZ", "REG_BINARY",
// "REG_DWORD", ...), a line end, then the raw data; REG_SZ data is the UTF-8 text followed by one
// NUL, as Windows stores it, so an empty text is 1 byte and a 0-byte value is "no value". Writes
// go through a temporary file and a rename. A write refused by the file system (permissions, a
// read-only tree, a file where a key folder belongs) reports 5, access denied; other failures
// their errno.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/posix/standin.h"

namespace korvalix::os {
namespace fs = std::filesystem;

namespace posix {

fs::path registry_root() {
  if (const char* v = std::getenv("KORVALIX_REGISTRY_ROOT"); v != nullptr && *v != '\0') return fs::path(v);
  return config_home() / "korvalix-registry";
}

namespace {
// The key's folder names below the root, in order.
std::vector<std::string> key_parts(std::string_view key) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= key.size()) {
    const std::size_t end = std::min(key.find('\\', start), key.size());
    if (end > start) parts.push_back(encode_name(key.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}
}  // namespace

fs::path registry_key_dir(std::string_view key) {
  fs::path dir = registry_root();
  for (const auto& part : key_parts(key)) dir /= part;
  return dir;
}

fs::path registry_value_file(std::string_view key, const std::optional<std::string>& name) {
  return registry_key_dir(key) / ("=" + encode_name(name.value_or(std::string())));
}

namespace {
int write_value(std::string_view key, const std::optional<std::string>& name, std::string_view type,
                std::string_view data) {
  std::error_code ec;
  fs::create_directories(registry_key_dir(key), ec);
  if (ec) return ec.value();
  std::string content(type);
  content += '\n';
  content += data;
  return write_file_atomic(registry_value_file(key, name), content);
}

Status to_status(int err) {
  switch (err) {
    case EACCES: case EPERM: case EROFS: case ENOTDIR: case EEXIST: case EISDIR:
      return STATUS_ACCESS_DENIED;
    default:
      return static_cast<Status>(err);
  }
}
}  // namespace

bool registry_write_raw(std::string_view key, const std::optional<std::string>& name, std::string_view type,
                        std::string_view data) {
  return write_value(key, name, type, data) == 0;
}

}  // namespace posix

std::optional<std::string> reg_get_sz(std::string_view key, const std::optional<std::string>& name) {
  std::ifstream in(posix::registry_value_file(key, name), std::ios::binary);
  if (!in) return std::nullopt;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  const std::size_t eol = content.find('\n');
  if (eol == std::string::npos || content.compare(0, eol, "REG_SZ") != 0) return std::nullopt;
  const std::string_view data = std::string_view(content).substr(eol + 1);
  if (data.empty()) return std::nullopt;
  return std::string(data.substr(0, data.find('\0')));
}

std::expected<void, Status> reg_set_sz(std::string_view key, const std::optional<std::string>& name,
                                       std::string_view data) {
  std::string bytes(data);
  bytes += '\0';
  if (const int err = posix::write_value(key, name, "REG_SZ", bytes); err != 0)
    return std::unexpected(posix::to_status(err));
  return {};
}

std::expected<void, Status> reg_set_binary(std::string_view key, const std::optional<std::string>& name,
                                           std::span<const std::uint8_t> data) {
  const std::string bytes(data.begin(), data.end());
  if (const int err = posix::write_value(key, name, "REG_BINARY", bytes); err != 0)
    return std::unexpected(posix::to_status(err));
  return {};
}

bool reg_key_opens_for_write(std::string_view key) {
  std::error_code ec;
  return fs::is_directory(posix::registry_key_dir(key), ec);
}

void reg_delete_tree(std::string_view key) {
  const auto parts = posix::key_parts(key);
  if (parts.empty()) return;  // never the whole hive
  // Walked down from the root without following a link: a key reached through a link belongs to
  // another tree, so nothing is deleted.
  int dir = ::open(posix::registry_root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
    const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    dir = next;
  }
  if (dir < 0) return;
  posix::remove_tree_at(dir, parts.back());
  ::close(dir);
}

}  // namespace korvalix::os
