#pragma once
// What the setup engine needs from the window shell. The GTK shell (and, on Windows, the WebView2
// host) implements it; engine tests use an in-memory fake. Every member may be called from any
// thread: the shell marshals to its main loop where it has to.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvalix {

class Shell {
 public:
  virtual ~Shell() = default;

  // Sends an event with a JSON payload to every page, then to native listeners. Calls are delivered
  // in the order they were made; a page that is gone or not listening misses the event silently.
  virtual void emit(std::string_view event, std::string payload) = 0;

  // Asks the event loop to end; the process then exits with code 0.
  virtual void request_exit() = 0;

  // Calls `done`, once and on any thread, when every page has drawn what was emitted to it before
  // this call, or at once where nothing can be drawn (no page, a hidden one, no event loop). A page
  // that stops answering may keep it from ever being called: the caller bounds its wait.
  virtual void when_drawn(std::function<void()> done) = 0;

  // Shows the native folder picker, owned by the main window, starting in `start` when given.
  // Blocks the calling thread until the user answers (never call it on the main thread).
  // Returns the chosen folder, or none when the user cancelled.
  virtual std::optional<std::filesystem::path> pick_folder(
      std::string_view title, const std::optional<std::filesystem::path>& start) = 0;
};

// The application handle that commands, jobs and the publisher keep a copy of.
using AppHandle = std::shared_ptr<Shell>;

// How a command answers the page: exactly one of the two is called, once, from any thread.
struct Responder {
  std::function<void(std::string json)> resolve;
  std::function<void(std::string error)> reject;
};

}  // namespace korvalix
