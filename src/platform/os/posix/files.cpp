// Files and disks: statvfs for free space (the blocks available to this user), a copy that
// replaces the target and carries the source's last-write time, links are symbolic links, a
// recursive removal that never follows them, and the exclusive creation of a probe file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/os/os.h"

namespace korvalix::os {
namespace fs = std::filesystem;

std::expected<DiskSpace, Failure> disk_space(const fs::path& folder) {
  struct statvfs s {};
  if (::statvfs(folder.c_str(), &s) != 0) {
    const int err = errno;
    return std::unexpected(Failure{static_cast<Status>(err), std::strerror(err)});
  }
  return DiskSpace{static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize,
                   static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize};
}

std::expected<void, Failure> copy_file_replace(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  const auto when = fs::last_write_time(source, ec);
  if (!ec) fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::last_write_time(target, when, ec);
  if (ec) return std::unexpected(Failure{static_cast<Status>(ec.value()), ec.message()});
  return {};
}

bool is_link(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

void remove_tree(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

bool create_and_remove_new_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat created {};
  const bool known = ::fstat(fd, &created) == 0;
  ::close(fd);
  // Removed by name, so only while the name still holds the file made here.
  struct stat now {};
  if (known && ::lstat(path.c_str(), &now) == 0 && now.st_dev == created.st_dev && now.st_ino == created.st_ino)
    ::unlink(path.c_str());
  return true;
}

}  // namespace korvalix::os
