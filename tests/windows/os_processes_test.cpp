// Children get only their own handles: an inheritable pipe end of this process (as taskkill's
// output pipe is while it starts) must not reach a program started at the same time.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/win_test.h"

namespace korvalix {
namespace {

// True while some process still holds the write end of the pipe.
bool writer_alive(HANDLE read_end) {
  DWORD available = 0;
  return PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr) != 0;
}

struct InheritablePipe {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  InheritablePipe() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    CreatePipe(&read_end, &write_end, &inherit, 0);
  }
  ~InheritablePipe() {
    if (write_end) CloseHandle(write_end);
    CloseHandle(read_end);
  }
  void close_write_end() {
    CloseHandle(write_end);
    write_end = nullptr;
  }
};

std::optional<std::uint32_t> running_stub(const std::filesystem::path& stub) {
  for (const auto& p : os::list_processes())
    if (p.exe && std::filesystem::equivalent(*p.exe, stub)) return p.pid;
  return std::nullopt;
}

TEST(ChildHandles, StartedProgramHoldsNoOtherInheritableHandle) {
  InheritablePipe pipe;
  ASSERT_TRUE(pipe.read_end && pipe.write_end);
  wintest::TempDir dir;
  const auto stub = dir / L"KorvalixStub.exe";
  std::filesystem::copy_file(wintest::fixture(L"korvalix_app_stub.exe"), stub);

  ASSERT_TRUE(os::start_detached(stub, {}, std::nullopt));  // stays running until ended
  std::optional<std::uint32_t> pid;
  for (int i = 0; i < 100 && !pid; ++i, Sleep(50)) pid = running_stub(stub);
  ASSERT_TRUE(pid) << "the stub did not start";

  pipe.close_write_end();
  const bool leaked = writer_alive(pipe.read_end);
  os::force_kill(*pid);
  EXPECT_TRUE(wintest::wait_process_gone(*pid, 5000));
  EXPECT_FALSE(leaked) << "the started program inherited the pipe's write end";
}

}  // namespace
}  // namespace korvalix
