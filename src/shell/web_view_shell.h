#pragma once
// The windowing shell as start-up sees it: built from the application configuration with the
// program's handlers, it guards against a second instance, opens the window and runs the event
// loop. Each OS has its own implementation (GTK here).
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <expected>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_context.h"
#include "shell/shell.h"

namespace korvalix {

// What start-up registers with the shell. All of them are called on the main thread.
struct ShellHandlers {
  // A second start handed over its arguments and working folder to this instance.
  std::function<void(const AppHandle& app, const std::vector<std::string>& args, const std::string& working_dir)>
      second_instance;
  // The system asked to close the window (the window is kept open; the handler decides).
  std::function<void(const AppHandle& app)> close_requested;
  // A page command; returns false for an unknown name (the shell then rejects the call).
  std::function<bool(const AppHandle& app, std::string_view name, const nlohmann::json& args, Responder respond)>
      command;
  // The event loop is ready and the windows exist; called once.
  std::function<void(const AppHandle& app)> ready;
};

class WebViewShell : public Shell {
 public:
  // Restores, shows and focuses the window with this label; false when there is none (yet).
  virtual bool focus_window(std::string_view label) = 0;
  // Runs the event loop on the calling (main) thread; returns the exit code once it has ended.
  virtual int run() = 0;
};

// Another instance holds the guard and has been handed this start's folder and arguments.
struct HandedOver {};

using ShellBuild = std::variant<std::shared_ptr<WebViewShell>, HandedOver>;

// Fails with the shell's description of the error when it cannot be set up.
std::expected<ShellBuild, std::string> build_shell(const AppContext& context, ShellHandlers handlers,
                                                   std::vector<std::string> args);

}  // namespace korvalix
