// Processes stand-in: the process list is /proc (a zombie has ended and is not listed; the path is
// /proc/<pid>/exe, unknown when it cannot be read), the forced end is SIGKILL, as `kill -KILL`.
// A program started with one raw argument text receives that text as its single argument, as a
// Windows program receives its raw command line; an empty text gives no argument. A program ended
// by a signal reports 128 + the signal number. Detached programs are started through an
// intermediate child that exits at once, so nothing is left for us to reap.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/os/os.h"

extern char** environ;

namespace korvalix::os {
namespace fs = std::filesystem;

namespace {
bool is_zombie(const fs::path& proc_dir) {
  std::ifstream in(proc_dir / "stat");
  std::string stat;
  std::getline(in, stat);
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

std::string describe(int err) { return std::strerror(err); }

std::uint32_t exit_code_of(int status) {
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  return 1;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}
}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::uint32_t pid = 0;
    const auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || p != name.data() + name.size()) continue;
    if (is_zombie(it->path())) continue;
    ProcessEntry entry{pid, std::nullopt};
    std::error_code lec;
    fs::path exe = fs::read_symlink(it->path() / "exe", lec);
    if (!lec) entry.exe = std::move(exe);
    out.push_back(std::move(entry));
  }
  return out;
}

void force_kill(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

std::expected<std::uint32_t, std::string> run_wait(const fs::path& program, std::string_view raw_args) {
  std::string prog = program.string();
  std::string arg(raw_args);
  char* argv[] = {prog.data(), raw_args.empty() ? nullptr : arg.data(), nullptr};
  pid_t pid = 0;
  if (const int err = ::posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, environ); err != 0)
    return std::unexpected(describe(err));
  const int status = wait_for(pid);
  if (status < 0) return std::unexpected(describe(errno));
  return exit_code_of(status);
}

std::expected<void, std::string> start_detached(const fs::path& program, std::span<const std::string> args,
                                                const std::optional<fs::path>& working_dir) {
  // Everything the children need is prepared before fork: after it only async-signal-safe calls.
  std::string prog = program.string();
  std::vector<std::string> words(args.begin(), args.end());
  std::vector<char*> argv{prog.data()};
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string dir = working_dir ? working_dir->string() : std::string();

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(describe(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return std::unexpected(describe(err));
  }
  if (child == 0) {
    ::close(fds[0]);
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    ::setsid();
    int err = 0;
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) err = errno;
    if (err == 0) {
      ::execve(prog.c_str(), argv.data(), environ);
      err = errno;
    }
    [[maybe_unused]] const auto n = ::write(fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(fds[1]);
  const int status = wait_for(child);
  int err = 0;
  ssize_t n = 0;
  do {
    n = ::read(fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(fds[0]);
  if (n == static_cast<ssize_t>(sizeof err)) return std::unexpected(describe(err));
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(describe(EAGAIN));
  return {};
}

void shell_open(std::string_view target) {
  const std::string words[] = {std::string(target)};
  (void)start_detached("/usr/bin/xdg-open", words, std::nullopt);
}

std::optional<fs::path> current_executable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<std::string> environment_variable(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace korvalix::os
