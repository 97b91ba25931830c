// Finding, ending and running real processes: copies of the stand-in app, scripts that report the
// arguments they received, and the stand-in uninstaller behind the pass-through.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform_sandbox.h"

extern char** environ;

namespace korvalix {
namespace {
namespace fs = std::filesystem;
using testing::PlatformSandbox;

// A running copy of the stand-in app, ended (by its id) and reaped when the test is done.
class RunningApp {
 public:
  explicit RunningApp(const fs::path& exe, std::optional<fs::path> start_as = std::nullopt) {
    fs::create_directories(exe.parent_path());
    if (!fs::exists(exe)) fs::copy_file(testing::standin_program(), exe);
    const std::string path = start_as.value_or(exe).string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // Wait until the app is past its start: it then ignores SIGTERM.
    for (int i = 0; i < 1000 && pid_ > 0 && !ignores_sigterm(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~RunningApp() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap();
    }
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  bool ignores_sigterm() const {
    const std::string status = testing::read_file("/proc/" + std::to_string(pid_) + "/status");
    const std::size_t at = status.find("SigIgn:\t");
    if (at == std::string::npos) return false;
    return (std::stoull(status.substr(at + 8, 16), nullptr, 16) >> (SIGTERM - 1)) & 1u;
  }
  // Waits for the process to end; true when a signal ended it.
  bool reap() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return false;
    pid_ = -1;
    return WIFSIGNALED(status);
  }

 private:
  pid_t pid_ = -1;
};

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(FindRunningApp, MatchesAnyLetterCaseButNotAnotherPathForm) {
  PlatformSandbox box;
  const fs::path exe = box.root() / "Apps" / "Korvalix" / "korvalix-desktop.exe";
  fs::create_directories(exe.parent_path());
  fs::create_directory_symlink(exe.parent_path(), box.root() / "link");
  RunningApp app(exe);
  RunningApp other(box.root() / "Other" / "korvalix-desktop.exe");

  const auto upper = find_running_app_pids(box.root() / "APPS" / "KORVALIX" / "Korvalix-Desktop.EXE", std::nullopt, true);
  EXPECT_EQ(upper, std::vector<std::uint32_t>{app.pid()});
  EXPECT_TRUE(find_running_app_pids(box.root() / "link" / "korvalix-desktop.exe", std::nullopt, true).empty())
      << "a path through a link is another path";
  EXPECT_TRUE(find_running_app_pids(box.root() / "Apps" / "Korvalix" / "korvalix-desktop", std::nullopt, true).empty());
}

TEST(FindRunningApp, StoreFolderCountsOnlyWhenAsked) {
  PlatformSandbox box;
  const fs::path exe = box.root() / "Korvalix" / "korvalix-desktop.exe";
  const fs::path store_dir = box.root() / "WindowsApps" / "Korvalix.Korvalix_1.0_x64";
  RunningApp app(exe);
  RunningApp store_app(store_dir / "bin" / "Korvalix.exe");
  const StorePackage pkg{"Korvalix.Korvalix_1.0_x64__abc", "Korvalix.Korvalix_abc", store_dir};

  EXPECT_EQ(find_running_app_pids(exe, pkg, true), (std::vector<std::uint32_t>{app.pid(), store_app.pid()}));
  EXPECT_EQ(find_running_app_pids(exe, pkg, false), std::vector<std::uint32_t>{app.pid()});
  StorePackage no_path = pkg;
  no_path.installed_path.reset();
  EXPECT_EQ(find_running_app_pids(exe, no_path, true), std::vector<std::uint32_t>{app.pid()});
}

TEST(PidsUnderDir, PrefixIsWholeFolderNames) {
  PlatformSandbox box;
  RunningApp inside(box.root() / "Pkg" / "deep" / "er" / "app.exe");
  RunningApp sibling(box.root() / "PkgOther" / "app.exe");
  const auto with_sep = pids_under_dir((box.root() / "pkg").string() + "/");
  const auto without = pids_under_dir(box.root() / "PKG");
  EXPECT_EQ(with_sep, std::vector<std::uint32_t>{inside.pid()});
  EXPECT_EQ(without, std::vector<std::uint32_t>{inside.pid()});
  EXPECT_TRUE(pids_under_dir(box.root() / "Pkg" / "deep" / "er" / "app.exe").empty())
      << "the executable itself is not under itself";
}

TEST(KillPids, EmptyAndGoneListsAreDoneAtOnce) {
  EXPECT_TRUE(kill_pids({}));
  PlatformSandbox box;
  std::uint32_t gone = 0;
  {
    RunningApp app(box.root() / "a" / "app.exe");
    gone = app.pid();
  }
  EXPECT_TRUE(kill_pids({gone, gone}));
}

TEST(KillPids, EndsProcessesThatIgnoreTheSoftSignal) {
  PlatformSandbox box;
  RunningApp a(box.root() / "a" / "app.exe");
  RunningApp b(box.root() / "b" / "app.exe");
  ::kill(static_cast<pid_t>(a.pid()), SIGTERM);  // the stand-in app shrugs this off
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(contains(pids_under_dir(box.root() / "a"), a.pid()));

  EXPECT_TRUE(kill_pids({a.pid(), b.pid(), a.pid()}));
  EXPECT_TRUE(a.reap());
  EXPECT_TRUE(b.reap());
}

TEST(KillPids, ReportsAProcessThatSurvives) {
  // Without the right to signal a process, the forced end fails and the process stays.
  PlatformSandbox box;
  RunningApp app(box.root() / "a" / "app.exe");
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    PlatformTimings quick;
    quick.kill_timeout = std::chrono::milliseconds(300);
    quick.kill_poll_interval = std::chrono::milliseconds(50);
    ::_exit(kill_pids({app.pid()}, quick) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "kill_pids must report false";
  EXPECT_EQ(::kill(static_cast<pid_t>(app.pid()), 0), 0) << "the process is still there";
}

// A script that writes how many arguments it got and the first one.
fs::path arg_reporter(const fs::path& dir, int exit_code) {
  const fs::path script = dir / "report args.sh";
  testing::write_file(script, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/args.txt\"\nexit " +
                                  std::to_string(exit_code) + "\n");
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

TEST(RunAndWait, PassesTheRawTextAsOneArgumentAndHandsBackTheExitCode) {
  PlatformSandbox box;
  const fs::path script = arg_reporter(box.root(), 7);
  const auto r = run_and_wait(script, "/S /D=C:\\Program Files\\Korvalix  x");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, 7u);
  EXPECT_EQ(testing::read_file(box.root() / "args.txt"), "1|/S /D=C:\\Program Files\\Korvalix  x");
  const auto closure = run_app_installer_blocking(script, "/S /UPDATE");
  EXPECT_EQ(closure().value_or(0), 7u);
  EXPECT_EQ(testing::read_file(box.root() / "args.txt"), "1|/S /UPDATE");
}

TEST(RunAndWait, StartFailureNamesTheFullPath) {
  PlatformSandbox box;
  const fs::path missing = box.root() / "no such" / "Korvalix-Setup.exe";
  const auto r = run_and_wait(missing, "/S");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with(missing.string() + " başlatılamadı: ")) << r.error();
  EXPECT_GT(r.error().size(), missing.string().size() + 17);
  const auto u = run_uninstaller(box.root(), "/S");
  ASSERT_FALSE(u);
  EXPECT_TRUE(u.error().starts_with((box.root() / "uninstall.exe").string() + " başlatılamadı: ")) << u.error();
}

TEST(LaunchApp, StartsWithoutWaitingInItsFolder) {
  PlatformSandbox box;
  const fs::path dir = box.root() / "My Apps" / "Korvalix";
  fs::create_directories(dir);
  fs::copy_file(testing::standin_program(), dir / "korvalix-desktop.exe");
  ASSERT_TRUE(launch_app(dir, "korvalix-desktop.exe"));
  std::vector<std::uint32_t> pids;
  for (int i = 0; i < 500 && pids.empty(); ++i) {
    pids = find_running_app_pids(dir / "korvalix-desktop.exe", std::nullopt, false);
    if (pids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(pids.size(), 1u);
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pids[0]) + "/cwd", ec), dir);
  EXPECT_TRUE(kill_pids(pids));

  const auto missing = launch_app(dir, "missing.exe");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with((dir / "missing.exe").string() + " başlatılamadı: ")) << missing.error();
}

TEST(ForwardToUninstaller, UsesTheRecordedInstallAndItsExitCode) {
  PlatformSandbox box;
  EXPECT_EQ(forward_to_uninstaller("/S"), 1u) << "nothing recorded, nothing beside us";

  const fs::path dir = box.root() / "Korvalix App";
  ASSERT_TRUE(write_reg_string(UNINSTALL_KEY, "InstallLocation", dir.string()));
  EXPECT_EQ(forward_to_uninstaller("/S"), 1u) << "recorded, but no uninstaller there";

  fs::create_directories(dir);
  const fs::path script = arg_reporter(dir, 4);
  fs::rename(script, dir / "uninstall.exe");
  EXPECT_EQ(forward_to_uninstaller("/S _?=C:\\x y"), 4u);
  EXPECT_EQ(testing::read_file(dir / "args.txt"), "1|/S _?=C:\\x y");
}

TEST(CommandLineText, QuotesOnlyTheProgram) {
  EXPECT_EQ(os::command_line_text("C:\\My Apps\\setup.exe", "/S /D=C:\\My Apps\\K"),
            "\"C:\\My Apps\\setup.exe\" /S /D=C:\\My Apps\\K");
}

}  // namespace
}  // namespace korvalix
