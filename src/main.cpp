// Start-up: command line, the two early uninstall cases, the web-view runtime, the application
// configuration, then the shell with its single-instance guard and handlers, and its event loop.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

#include "app_context.h"
#include "args.h"
#include "commands.h"
#include "flow.h"
#include "platform/platform_impl.h"
#include "platform/relocate.h"
#include "setup_hook.h"
#include "shell/assets.h"
#include "shell/web_view_shell.h"
#include "webview2.h"

namespace korvalix {

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// The process's command line as one text, program path first and quoted, the way the start-mode
// rule reads a raw command line.
std::string raw_command_line(int argc, char** argv) {
  std::string text = "\"";
  text += argc > 0 ? argv[0] : "";
  text += '"';
  for (int i = 1; i < argc; ++i) {
    text += ' ';
    text += argv[i];
  }
  return text;
}

// The first instance's answer to a second start: bring the window up, ignore what it was given.
void focus_main_window(const AppHandle& app, const std::vector<std::string>& /*args*/,
                       const std::string& /*working_dir*/) {
  if (auto* shell = dynamic_cast<WebViewShell*>(app.get())) shell->focus_window(MAIN_WINDOW_LABEL);
}

}  // namespace

}  // namespace korvalix

int main(int argc, char** argv) {
  using namespace korvalix;

  StartMode mode = parse_start_mode(raw_command_line(argc, argv));
  std::shared_ptr<Platform> platform = make_platform();

  if (const auto* pass = std::get_if<UninstallPassThrough>(&mode)) {
    const int code = platform->forward_to_uninstaller(pass->text);
    std::fflush(nullptr);
    std::_Exit(code);
  }
  if (const auto* start = std::get_if<UninstallStart>(&mode); start && !start->from_temp) {
    if (relocate_for_uninstall(*platform)) return 0;
  }
  if (!ensure_webview2_runtime()) return 0;

  std::expected<AppContext, std::string> context = build_app_context_on_thread(embedded_assets());
  if (!context) fatal("yapılandırma iş parçacığı başlatılamadı: " + context.error());

  // The setup hook fills this in before the shell serves any command or window event.
  auto setup = std::make_shared<std::optional<SetupApp>>();
  ShellHandlers handlers;
  handlers.second_instance = focus_main_window;
  handlers.close_requested = [setup](const AppHandle& app) {
    if (*setup) {
      handle_close_request(**setup, app);
    } else {
      app->request_exit();
    }
  };
  handlers.command = [setup](const AppHandle& app, std::string_view name, const nlohmann::json& args,
                             Responder respond) {
    if (!*setup) return false;
    return command_dispatcher(**setup, app, name, args, std::move(respond));
  };
  handlers.ready = [setup, mode, platform](const AppHandle& app) {
    *setup = on_app_setup(app, mode, platform);
  };

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::expected<ShellBuild, std::string> shell = build_shell(*context, std::move(handlers), std::move(args));
  if (!shell) fatal("Korvalix Kurulum başlatılamadı: " + shell.error());
  if (std::holds_alternative<HandedOver>(*shell)) return 0;

  std::get<std::shared_ptr<WebViewShell>>(*shell)->run();
  // The event loop ended on an exit request. Jobs may still be running on other threads, so the
  // process ends here without unwinding shared state under them.
  std::fflush(nullptr);
  std::_Exit(0);
}
