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

// g++ 12 sees Asio's frame allocation inlined (operator new) but not its class-level operator delete,
// and takes the pair for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> place_and_finish(FlowState& flow, fs::path installer) {
  if (flow.cancel_asked()) co_return;
  auto platform = flow.platform;
  Runtime& runtime = *flow.runtime;

  // (No structured bindings here: g++ 12 mishandles them in coroutine frames.)
  const auto target = installed_app_exe(flow);
  const fs::path folder = target.first;
  if (!platform->find_running_app_pids(folder / target.second, flow.store, true).empty()) {
    flow.pending = pending::Place{std::move(installer)};
    flow.show(Screen::appRunning, false);
    co_return;
  }

  // The last looks at the cancel come around the step that the close rule ignores: a close decided
  // on the screen before it is seen after it at the latest. From the Store retirement on, the machine
  // is being changed, and stopping half-way would leave the user with neither edition.
  if (flow.cancel_asked()) co_return;
  if (flow.store) {
    flow.show_step(Step::retireStore);
    if (flow.cancel_asked()) co_return;
    // Closures are named before co_await: g++ 12 destroys temporaries in a co_await twice.
    auto retire = [platform, package = *flow.store] { return platform->retire_store_edition(package); };
    const auto retired = co_await run_blocking(runtime, std::move(retire));
    if (!retired) {
      const std::string line = "[kurulum] Store sürümü kaldırılamadı: " + fmt_store_retire_error(retired.error()) + "\n";
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
      flow.show(retired.error().kind == StoreRetireError::Kind::Remove ? Screen::storeInstalled : Screen::failed, false);
      co_return;
    }
    flow.store.reset();
    flow.show_step(Step::place);
  } else {
    flow.show_step(Step::place);
    if (flow.cancel_asked()) co_return;
  }
  const std::string arguments = installer_arguments(flow.state.mode, folder);
  auto run_setup = [platform, setup = installer, arguments] { return platform->run_app_installer(setup, arguments); };
  const auto exit_code = co_await run_blocking(runtime, std::move(run_setup));

  refresh_installed_info(flow);
  const auto placed = installed_app_exe(flow);
  const fs::path placed_folder = placed.first;
  const std::string placed_file = placed.second;
  std::error_code ec;
  const bool exe_present = fs::exists(fs::status(placed_folder / placed_file, ec));
  if (!exit_code || *exit_code != 0 || !exe_present) {
    flow.show(Screen::failed, false);
    co_return;
  }

  auto remove_installer = [installer] {
    std::error_code ignored;
    fs::remove(installer, ignored);
  };
  co_await run_blocking(runtime, std::move(remove_installer));

  flow.show_step(Step::finish);
  IntegrationRequest request{placed_folder, placed_file, flow.state.options, flow.state.mode == Mode::install};
  auto integrate = [platform, request = std::move(request)] { return platform->apply_integration(request); };
  const bool launched = co_await run_blocking(runtime, std::move(integrate));

  flow.state.progress.reset();
  flow.show(launched ? Screen::doneLaunching : Screen::done, false);
}
#pragma GCC diagnostic pop

}  // namespace korvalix
