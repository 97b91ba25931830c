// Shared by the POSIX stand-ins: the XDG base folders, name encoding and atomic file writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/os/posix/standin.h"

namespace korvalix::os::posix {
namespace fs = std::filesystem;

namespace {
std::optional<fs::path> env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return fs::path(v);
}
fs::path home() { return env_path("HOME").value_or(fs::path("/")); }
}  // namespace

fs::path config_home() { return env_path("XDG_CONFIG_HOME").value_or(home() / ".config"); }
fs::path data_home() { return env_path("XDG_DATA_HOME").value_or(home() / ".local" / "share"); }

std::string encode_name(std::string_view part) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (c == '%' || c == '/' || c == '=' || c == '\0' || (i == 0 && c == '.')) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int write_file_atomic(const fs::path& file, std::string_view content, unsigned mode) {
  std::string tmpl = (file.parent_path() / ".tmp-XXXXXX").string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return errno;
  int err = 0;
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fchmod(fd, mode) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmpl.c_str(), file.c_str()) != 0) err = errno;
  if (err != 0) ::unlink(tmpl.c_str());
  return err;
}

}  // namespace korvalix::os::posix
