#include "place.h"

#include <cstdio>
#include <system_error>

#include "platform/store.h"

namespace korvalix {
namespace fs = std::filesystem;

std::string installer_arguments(Mode mode, const fs::path& install_dir) {
  if (mode == Mode::install) return "/S /D=" + display_text(install_dir);
  return "/S /UPDATE";
}

namespace {
void end_on(FlowState& flow, Screen screen) {
  flow.state.screen = screen;
  flow.state.busy = false;
  flow.publish();
}

void show_step(FlowState& flow, Step step) {
  flow.state.step = step;
  flow.state.screen = Screen::installing;
  flow.state.busy = true;
  flow.publish();
}
}  // namespace

asio::awaitable<void> place_and_finish(FlowState& flow, fs::path installer) {
  auto platform = flow.platform;
  Runtime& runtime = *flow.runtime;

  const auto [folder, file] = installed_app_exe(flow);
  if (!platform->find_running_app_pids(folder / file, flow.store, true).empty()) {
    flow.pending = pending::Place{std::move(installer)};
    end_on(flow, Screen::appRunning);
    co_return;
  }

  if (flow.store) {
    show_step(flow, Step::retireStore);
    const auto retired = co_await run_blocking(
        runtime, [platform, package = *flow.store] { return platform->retire_store_edition(package); });
    if (!retired) {
      const std::string line = "[kurulum] Store sürümü kaldırılamadı: " + fmt_store_retire_error(retired.error()) + "\n";
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
      end_on(flow, retired.error().kind == StoreRetireError::Kind::Remove ? Screen::storeInstalled : Screen::failed);
      co_return;
    }
    flow.store.reset();
  }

  show_step(flow, Step::place);
  const std::string arguments = installer_arguments(flow.state.mode, folder);
  const auto exit_code = co_await run_blocking(
      runtime, [platform, setup = installer, arguments] { return platform->run_app_installer(setup, arguments); });

  refresh_installed_info(flow);
  const auto [placed_folder, placed_file] = installed_app_exe(flow);
  std::error_code ec;
  const bool exe_present = fs::exists(fs::status(placed_folder / placed_file, ec));
  if (!exit_code || *exit_code != 0 || !exe_present) {
    end_on(flow, Screen::failed);
    co_return;
  }

  co_await run_blocking(runtime, [installer] {
    std::error_code ignored;
    fs::remove(installer, ignored);
  });

  show_step(flow, Step::finish);
  IntegrationRequest request{placed_folder, placed_file, flow.state.options, flow.state.mode == Mode::install};
  const bool launched = co_await run_blocking(
      runtime, [platform, request = std::move(request)] { return platform->apply_integration(request); });

  flow.state.progress.reset();
  end_on(flow, launched ? Screen::doneLaunching : Screen::done);
}

}  // namespace korvalix
