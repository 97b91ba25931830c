// The real GTK bootstrap dialogs under an X server: driven by a fake worker, clicked through
// X input, screenshotted into the build's test-output folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/bootstrap_gtk.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

std::vector<std::string> visible_dialogs() {
  std::istringstream lines(run_output("xdotool search --onlyvisible --name 'Korvalix Kurulum' 2>/dev/null"));
  std::vector<std::string> ids;
  for (std::string id; lines >> id;) ids.push_back(id);
  return ids;
}

// Waits until a dialog other than `not_this` is on the screen; gives its window id.
std::string wait_for_dialog(const std::string& not_this = "") {
  for (;;) {
    for (const std::string& id : visible_dialogs())
      if (id != not_this) return id;
    std::this_thread::sleep_for(50ms);
  }
}

bool dialog_gone(const std::string& id) {
  for (const std::string& v : visible_dialogs())
    if (v == id) return false;
  return true;
}

fs::path output_dir() {
  fs::path dir = fs::path(KORVALIX_BINARY_DIR) / "test-output";
  fs::create_directories(dir);
  return dir;
}

// Lets a few refresh ticks pass, then writes the whole screen.
void screenshot(const std::string& name) {
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * BOOTSTRAP_TIMER_MS));
  const std::string path = (output_dir() / name).string();
  EXPECT_EQ(std::system(("import -window root '" + path + "'").c_str()), 0) << path;
}

// The last button of a dialog's button row ("İptal" in both dialogs), clicked with the mouse.
void click_last_button(const std::string& window) {
  std::istringstream geometry(run_output("xdotool getwindowgeometry --shell " + window));
  int width = 0, height = 0;
  for (std::string line; std::getline(geometry, line);) {
    if (line.rfind("WIDTH=", 0) == 0) width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) height = std::stoi(line.substr(7));
  }
  ASSERT_GT(width, 60);
  const std::string command = "xdotool mousemove --window " + window + " " + std::to_string(width - 30) + " " +
                              std::to_string(height - 20) + " click 1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// The real dialogs, with what the loop got from them kept for the checks.
struct RecordingDialogs : BootstrapDialogs {
  GtkBootstrapDialogs real;
  std::vector<std::shared_ptr<BootstrapProgress>> records;
  std::vector<int> failure_answers;
  bool show_progress(const std::shared_ptr<BootstrapProgress>& progress) override {
    records.push_back(progress);
    return real.show_progress(progress);
  }
  int show_failure() override {
    failure_answers.push_back(real.show_failure());
    return failure_answers.back();
  }
};

TEST(BootstrapDialogs, ProgressFollowsTheWorkerThenTheFailureDialogGivesUp) {
  RecordingDialogs dialogs;
  std::atomic<bool> worker_finished{false};
  std::string progress_window;
  int checks = 0;

  // Downloads to 40 %, installs, then reports success; the engine is still missing afterwards.
  auto worker = [&](std::shared_ptr<BootstrapProgress> p) {
    p->total = 1000;
    p->downloaded = 400;
    progress_window = wait_for_dialog();
    screenshot("bootstrap-progress.png");
    p->phase = BootstrapPhase::Installing;
    screenshot("bootstrap-installing.png");
    p->phase = BootstrapPhase::Done;
    worker_finished = true;
  };
  std::thread driver([&] {
    while (!worker_finished) std::this_thread::sleep_for(20ms);
    const std::string failure = wait_for_dialog(progress_window);
    EXPECT_TRUE(dialog_gone(progress_window));
    screenshot("bootstrap-failure.png");
    click_last_button(failure);
  });
  const bool present = ensure_webview2_runtime([&] { return ++checks > 2; }, worker, dialogs);
  driver.join();

  EXPECT_FALSE(present);
  EXPECT_EQ(checks, 2);  // once at start, once after Done
  ASSERT_EQ(dialogs.records.size(), 1u);
  const BootstrapProgress& record = *dialogs.records[0];
  EXPECT_TRUE(record.marquee_on);
  EXPECT_TRUE(record.close_sent);         // the dialog closed itself on the final phase
  EXPECT_FALSE(record.cancel_requested);  // and its own click was no cancel
  EXPECT_EQ(dialogs.failure_answers, (std::vector<int>{CANCEL_BUTTON_ID}));
}

TEST(BootstrapDialogs, CancelClickEndsTheLoopWithoutWaitingForTheWorker) {
  RecordingDialogs dialogs;
  auto worker_done = std::make_shared<std::atomic<bool>>(false);
  auto worker = [worker_done](std::shared_ptr<BootstrapProgress> p) {
    p->total = 0;  // no announced length: the bar stays empty
    while (!p->cancel_requested) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(300ms);  // still busy when the loop returns
    p->phase = BootstrapPhase::Failed;
    *worker_done = true;
  };
  std::thread driver([] {
    const std::string window = wait_for_dialog();
    screenshot("bootstrap-progress-no-length.png");
    click_last_button(window);
  });
  const bool present = ensure_webview2_runtime([] { return false; }, worker, dialogs);
  const bool worker_was_done = worker_done->load();
  driver.join();

  EXPECT_FALSE(present);
  EXPECT_FALSE(worker_was_done);
  ASSERT_EQ(dialogs.records.size(), 1u);
  EXPECT_TRUE(dialogs.records[0]->cancel_requested);
  EXPECT_FALSE(dialogs.records[0]->close_sent);
  EXPECT_TRUE(dialogs.failure_answers.empty());
  while (!worker_done->load()) std::this_thread::sleep_for(10ms);
}

TEST(WebViewEngineCheck, LoadsTheEngineAndRefusesAMissingLibrary) {
  EXPECT_TRUE(shared_library_loads(WEB_VIEW_ENGINE_LIBRARY));
  EXPECT_TRUE(web_view_engine_present());
  EXPECT_FALSE(shared_library_loads("libkorvalix-no-such-engine.so.0"));
}

}  // namespace
}  // namespace korvalix

int main(int argc, char** argv) {
  // GTK writes under $HOME: give it a folder of its own.
  char home_template[] = "/tmp/korvalix-bootstrap-home-XXXXXX";
  const char* home = mkdtemp(home_template);
  if (!home) return 2;
  setenv("HOME", home, 1);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) unsetenv(v);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return result;
}
