// Start-up: command line, the two early uninstall cases, the web-view runtime, the application
// configuration, then the shell with its single-instance guard and handlers, and its event loop.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_context.h"
#include "args.h"
#include "commands.h"
#include "flow.h"
#include "platform/platform_impl.h"
#include "platform/relocate.h"
#include "platform/startup.h"
#include "runtime_bootstrap.h"
#include "setup_hook.h"
#include "shell/assets.h"
#include "shell/web_view_shell.h"

namespace korvalix {

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// The first instance's answer to a second start: bring the window up, ignore what it was given.
void focus_main_window(const AppHandle& app, const std::vector<std::string>& /*args*/,
                       const std::string& /*working_dir*/) {
  if (auto* shell = dynamic_cast<WebViewShell*>(app.get())) shell->focus_window(MAIN_WINDOW_LABEL);
}

// The start-up order, from the raw command line (program path first) and the arguments after
// the program path.
int run_setup(const std::string& command_line, std::vector<std::string> args) {
  StartMode mode = parse_start_mode(command_line);
  std::shared_ptr<Platform> platform = make_platform(Timings{}.platform);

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

  std::expected<ShellBuild, std::string> shell = build_shell(*context, std::move(handlers), std::move(args));
  if (!shell) fatal("Korvalix Kurulum başlatılamadı: " + shell.error());
  if (std::holds_alternative<HandedOver>(*shell)) return 0;

  std::get<std::shared_ptr<WebViewShell>>(*shell)->run();
  // The event loop ended on an exit request. Jobs may still be running on other threads, so the
  // process ends here without unwinding shared state under them.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

}  // namespace korvalix

#ifdef _WIN32
// A GUI program: the C runtime still enters here, and the system's own command line is read.
int wmain() {
  korvalix::prepare_main_thread();
  auto line = korvalix::start_command_line({});
  return korvalix::run_setup(line.raw, std::move(line.args));
}
#else
int main(int argc, char** argv) {
  korvalix::prepare_main_thread();
  auto line = korvalix::start_command_line(std::vector<std::string>(argv, argv + argc));
  return korvalix::run_setup(line.raw, std::move(line.args));
}
#endif
