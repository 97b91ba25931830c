#include "setup_hook.h"

#include "decide.h"
#include "http_client.h"

namespace korvalix {

namespace {

SetupApp build_setup(AppHandle shell, StartMode mode, std::shared_ptr<Platform> platform, Timings timings,
                     std::shared_ptr<HttpClient> cdn_client, bool build_client) {
  const auto exe = platform->current_exe();
  const auto temp = platform->temp_dir();
  std::optional<std::filesystem::path> env_local;
  if (auto v = platform->environment("LOCALAPPDATA")) env_local = path_from_text(*v);
  const auto download_dir = download_dir_for(temp);
  const auto source = detect_install_source(program_file_name(exe));
  const auto install_dir =
      default_install_dir_for(platform->known_folder(KnownFolder::LocalAppData), env_local, temp);

  auto published = std::make_shared<PublishedState>();
  StatePublisher publisher(shell, published);
  auto platform_handle = platform;
  if (build_client) cdn_client = build_cdn_client();  // ends the process on failure
  const std::string location = display_text(install_dir);
  auto control = std::make_shared<JobControl>();
  auto runtime = std::make_shared<Runtime>(timings);

  auto flow = std::make_shared<JobLock>(FlowState{
      .state = initial_setup_state(location),
      .download_dir = download_dir,
      .default_install_dir = install_dir,
      .install_source = source,
      .installed_app = std::nullopt,
      .store = std::nullopt,
      .manifest = std::nullopt,
      .pending = std::nullopt,
      .last_job = std::nullopt,
      .platform = platform_handle,
      .cdn_client = std::move(cdn_client),
      .publisher = std::move(publisher),
      .control = control,
      .runtime = runtime,
  });
  SetupApp app{
      .flow = std::move(flow),
      .control = std::move(control),
      .published = std::move(published),
      .job_running = std::make_shared<std::atomic<bool>>(false),
      .platform = std::move(platform),
      .runtime = std::move(runtime),
  };
  start_job(app, shell, job::Check{std::move(mode)});
  return app;
}

}  // namespace

SetupApp on_app_setup(AppHandle shell, StartMode mode, std::shared_ptr<Platform> platform) {
  return build_setup(std::move(shell), std::move(mode), std::move(platform), Timings{}, nullptr, true);
}

SetupApp on_app_setup(AppHandle shell, StartMode mode, std::shared_ptr<Platform> platform, Timings timings,
                      std::shared_ptr<HttpClient> cdn_client) {
  return build_setup(std::move(shell), std::move(mode), std::move(platform), timings, std::move(cdn_client),
                     false);
}

}  // namespace korvalix
