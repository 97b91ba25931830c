// Files and disks: fstatvfs on an open folder for free space (the blocks available to this user), a copy that
// replaces the target and carries the source's last-write time, links are symbolic links, a
// recursive removal that never follows them, and the exclusive creation of a probe file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/os/posix/standin.h"

#include "platform/os/os.h"

namespace korvalix::os {
namespace fs = std::filesystem;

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

namespace {
Failure failure_of(const std::error_code& ec) { return Failure{static_cast<Status>(ec.value()), ec.message()}; }
FileTime ticks(fs::file_time_type t) { return static_cast<FileTime>(t.time_since_epoch().count()); }
}  // namespace

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::expected<void, Failure> create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(failure_of(ec));
  return {};
}

std::expected<std::vector<FolderEntry>, Failure> list_folder(const fs::path& folder) {
  std::vector<FolderEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    const fs::file_status s = it->symlink_status(entry_ec);
    out.push_back(FolderEntry{it->path().filename(), fs::is_directory(s), os::last_write_time(it->path())});
  }
  if (ec) return std::unexpected(failure_of(ec));
  return out;
}

std::optional<FileTime> last_write_time(const fs::path& p) {
  std::error_code ec;
  const auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return ticks(t);
}

std::expected<void, Failure> replace_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(failure_of(ec));
  return {};
}

std::expected<void, Failure> create_private_folder(const fs::path& folder) {
  const auto failure = [](int err) { return std::unexpected(Failure{static_cast<Status>(err), std::strerror(err)}); };
  std::error_code ec;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);  // mkdir reports a failure
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return failure(errno);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  const int err = errno;
  ::close(fd);
  if (!known) return failure(err);
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return std::unexpected(Failure{static_cast<Status>(EACCES), "klasör başka kullanıcılarca değiştirilebilir"});
  return {};
}

namespace posix {

namespace {

constexpr int ENTER_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One folder on the way down: its name in its parent, the parent's identity (to check the way
// back up) and the subfolders still to remove.
struct Level {
  std::string name;
  struct stat parent {};
  std::vector<std::string> subfolders;
};

// Removes everything in the folder but its subfolders, whose names it gives.
std::vector<std::string> empty_but_subfolders(int dir) {
  std::vector<std::string> folders;
  std::vector<std::string> others;
  const int listing = ::dup(dir);
  if (listing < 0) return folders;
  DIR* d = ::fdopendir(listing);
  if (d == nullptr) {
    ::close(listing);
    return folders;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    (S_ISDIR(st.st_mode) ? folders : others).emplace_back(name);
  }
  ::closedir(d);
  for (const auto& name : others) ::unlinkat(dir, name.c_str(), 0);
  return folders;
}

}  // namespace

// Depth first with one descriptor open at a time (a deep tree needs no more), going back up
// through "..", checked against the folder that was left.
void remove_tree_at(int dir_fd, const std::string& name) {
  int current = ::openat(dir_fd, name.c_str(), ENTER_FLAGS);
  if (current < 0) {
    ::unlinkat(dir_fd, name.c_str(), 0);  // a file or a link, or nothing
    return;
  }
  std::vector<Level> levels;
  levels.push_back(Level{name, {}, empty_but_subfolders(current)});
  while (!levels.empty()) {
    Level& level = levels.back();
    if (!level.subfolders.empty()) {
      std::string sub = std::move(level.subfolders.back());
      level.subfolders.pop_back();
      struct stat here {};
      const int next = ::fstat(current, &here) == 0 ? ::openat(current, sub.c_str(), ENTER_FLAGS) : -1;
      if (next < 0) {
        ::unlinkat(current, sub.c_str(), 0);  // became a link meanwhile; a folder that will not open stays
        continue;
      }
      ::close(current);
      current = next;
      levels.push_back(Level{std::move(sub), here, empty_but_subfolders(current)});
      continue;
    }
    const Level done = std::move(level);
    levels.pop_back();
    if (levels.empty()) {
      ::close(current);
      ::unlinkat(dir_fd, done.name.c_str(), AT_REMOVEDIR);
      return;
    }
    const int up = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(current);
    struct stat now {};
    if (up < 0 || ::fstat(up, &now) != 0 || now.st_dev != done.parent.st_dev || now.st_ino != done.parent.st_ino) {
      if (up >= 0) ::close(up);
      return;  // the tree was moved under the removal: stop here
    }
    ::unlinkat(up, done.name.c_str(), AT_REMOVEDIR);
    current = up;
  }
}

}  // namespace posix

void remove_tree(const fs::path& folder) {
  const fs::path name = folder.filename();
  if (name.empty() || name == "." || name == "..") {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return;
  }
  const fs::path parent = folder.parent_path();
  const int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  posix::remove_tree_at(dir, name.native());
  ::close(dir);
}

namespace {

// Opened for searching only: a folder that may be written and searched but not listed still counts.
#ifdef O_PATH
constexpr int FOLDER_OPEN_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FOLDER_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

class DirectoryFolder final : public Folder {
 public:
  explicit DirectoryFolder(int fd) : fd_(fd) {}
  DirectoryFolder(const DirectoryFolder&) = delete;
  DirectoryFolder& operator=(const DirectoryFolder&) = delete;
  ~DirectoryFolder() override { ::close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::unique_ptr<Folder> open_at(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, FOLDER_OPEN_FLAGS);
  if (fd < 0) return nullptr;
  return std::make_unique<DirectoryFolder>(fd);
}

}  // namespace

std::unique_ptr<Folder> open_folder(const fs::path& path) {
  return open_at(AT_FDCWD, path.empty() ? "." : path.c_str());
}

std::unique_ptr<Folder> open_subfolder(const Folder& parent, const fs::path& name) {
  return open_at(static_cast<const DirectoryFolder&>(parent).fd(), name.c_str());
}

std::expected<DiskSpace, Failure> disk_space(const Folder& folder) {
  struct statvfs s {};
  if (::fstatvfs(static_cast<const DirectoryFolder&>(folder).fd(), &s) != 0) {
    const int err = errno;
    return std::unexpected(Failure{static_cast<Status>(err), std::strerror(err)});
  }
  return DiskSpace{static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize,
                   static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize};
}

bool create_and_remove_new_file(const Folder& folder, const fs::path& name) {
  const int dir = static_cast<const DirectoryFolder&>(folder).fd();
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat created {};
  const bool known = ::fstat(fd, &created) == 0;
  ::close(fd);
  // Removed by name in the same folder, so only while the name still holds the file made here.
  struct stat now {};
  if (known && ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == created.st_dev &&
      now.st_ino == created.st_ino)
    ::unlinkat(dir, name.c_str(), 0);
  return true;
}

}  // namespace korvalix::os
