// The Linux program itself, started from a folder whose name holds a quote and switch-like text.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/os/posix/standin.h"
#include "platform/registry.h"
#include "platform_sandbox.h"

extern char** environ;

namespace korvalix {
namespace {
namespace fs = std::filesystem;

// Started with no arguments, the program must not read its own folder name as "--uninstall /S":
// that ran the recorded uninstaller silently.
TEST(ProgramStart, FolderNameIsNeverReadAsArguments) {
  const fs::path program = fs::path(KORVALIX_BINARY_DIR) / "korvalix-setup";
  if (!fs::exists(program)) GTEST_SKIP() << "korvalix-setup is not built here (no GTK/WebKitGTK)";
  testing::PlatformSandbox box;
  const fs::path log = box.root() / "standin.log";
  box.set_env("KORVALIX_STANDIN_LOG", log.string());
  box.set_env("KORVALIX_STANDIN_UNINSTALL_EXIT", "0");
  // No display: the program stops where it would open its window.
  box.set_env("DISPLAY", std::nullopt);
  box.set_env("WAYLAND_DISPLAY", std::nullopt);
  const fs::path app = box.root() / "app";
  fs::create_directories(app);
  fs::copy_file(testing::standin_program(), app / "uninstall.exe");
  ASSERT_TRUE(write_reg_string(UNINSTALL_KEY, "DisplayVersion", "1.0.0"));
  ASSERT_TRUE(write_reg_string(UNINSTALL_KEY, "InstallLocation", app.string()));

  const fs::path folder = box.root() / "d\" --uninstall /S x";
  fs::create_directories(folder);
  const fs::path started = folder / "korvalix-setup";
  fs::create_symlink(program, started);
  std::string arg0 = started.string();
  char* args[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, started.c_str(), nullptr, nullptr, args, environ), 0);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 1200 && (done = ::waitpid(pid, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (done == 0) {  // still running (a window after all): it has been past the start-mode decision
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_EQ(testing::read_file(log), "") << "the uninstaller was run";
}

}  // namespace
}  // namespace korvalix
