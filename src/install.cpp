#include "install.h"

#include <system_error>

#include "decide.h"
#include "download.h"
#include "drive.h"
#include "folders.h"
#include "http_headers.h"
#include "manifest_fetch.h"
#include "net.h"
#include "place.h"
#include "platform/files.h"
#include "runtime.h"
#include "signature.h"

namespace korvalix {
namespace fs = std::filesystem;

asio::awaitable<void> start_install(FlowState& flow, InstallOptions options, bool quick) {
  flow.last_job = job::Install{options, quick};
  flow.state.mode = Mode::install;
  flow.state.quick = quick;
  flow.state.options = std::move(options);
  co_await run_install(flow);
}

std::optional<std::uint64_t> probe_download_size_blocking(const HttpClient& client, const std::string& url,
                                                          const std::atomic<bool>& cancelled) {
  if (!is_allowed_url(url)) return std::nullopt;
  HttpRequest request{url};
  request.cancel = &cancelled;
  auto response = client.head(request);
  if (!response) return std::nullopt;
  if (response->status < 200 || response->status > 299) return std::nullopt;
  return content_length_size(*response);
}

asio::awaitable<std::optional<std::uint64_t>> probe_download_size(std::shared_ptr<HttpClient> client, std::string url,
                                                                  const std::atomic<bool>& cancelled,
                                                                  Runtime& runtime) {
  // Named first: g++ 12 destroys temporaries built inside a co_await expression twice.
  auto probe = [client = std::move(client), url = std::move(url), &cancelled] {
    return probe_download_size_blocking(*client, url, cancelled);
  };
  co_return co_await run_blocking(runtime, std::move(probe));
}

std::optional<ShortDisk> check_free_space(const Platform& platform, const std::array<DiskNeed, 2>& needs) {
  for (const auto& need : needs) {
    if (!need.active) continue;
    const auto space = free_space(platform, need.folder);
    if (!space) continue;
    if (space->available < need.needed) return ShortDisk{need, space->available};
  }
  return std::nullopt;
}

namespace {

asio::awaitable<void> delete_file(FlowState& flow, fs::path file) {
  auto remove = [file = std::move(file)] {
    std::error_code ec;
    fs::remove(file, ec);
  };
  co_await run_blocking(*flow.runtime, std::move(remove));
}

// A cancelled download leaves nothing: its side files, the installer of that name when asked, and
// the download folder once nothing else is in it (a folder that holds anything stays).
asio::awaitable<void> discard_cancelled_download(FlowState& flow, fs::path installer, bool with_installer) {
  auto discard = [installer = std::move(installer), with_installer, dir = flow.download_dir] {
    discard_partial_download_now(installer);
    std::error_code ec;
    if (with_installer) fs::remove(installer, ec);
    if (fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
  };
  co_await run_blocking(*flow.runtime, std::move(discard));
}

}  // namespace

// g++ 12 sees Asio's frame allocation inlined (operator new) but not its class-level operator delete,
// and takes the pair for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> run_install(FlowState& flow) {
  flow.state.disk.reset();
  flow.state.progress.reset();
  flow.show_step(Step::check);

  const auto fetched = co_await fetch_manifest(flow);
  if (!fetched) co_return;  // cancelled during the network wait
  const Manifest manifest = *fetched;
  if (flow.cancel_asked()) co_return;
  flow.show_step(Step::check);

  std::optional<std::uint64_t> download_size;
  if (flow.state.sizes) {
    download_size = flow.state.sizes->downloadBytes;
  } else {
    auto client = flow.cdn_client;
    auto url = manifest.url;
    download_size = co_await probe_download_size(std::move(client), std::move(url), flow.control->cancelled,
                                                 *flow.runtime);
  }
  const std::array<DiskNeed, 2> needs{
      DiskNeed{installed_app_exe(flow).first, flow.state.sizes ? flow.state.sizes->installedBytes : 0,
               flow.state.sizes.has_value() && flow.state.mode == Mode::install},
      DiskNeed{flow.download_dir, download_size.value_or(0), download_size.has_value()},
  };
  const auto short_disk = check_free_space(*flow.platform, needs);
  if (flow.cancel_asked()) co_return;
  if (short_disk) {
    flow.state.disk = DiskShortage{drive_text(short_disk->need.folder), short_disk->free, short_disk->need.needed};
    flow.show(Screen::disk, false);
    co_return;
  }

  // A folder someone else could change between the check and the run is refused: failed screen.
  auto create = [dir = flow.download_dir] { return make_private_folder(dir); };
  const bool folder_ready = co_await run_blocking(*flow.runtime, std::move(create));
  if (!folder_ready) {
    flow.show(Screen::failed, false);
    co_return;
  }

  const fs::path installer = flow.download_dir / fs::path(std::string(installer_file_name(flow.install_source)));

  std::error_code ec;
  const bool present = fs::exists(installer, ec);
  const bool reusable =
      present && verify_signature(installer, manifest.signature, &flow.control->cancelled).has_value();
  if (flow.cancel_asked()) co_return;
  if (reusable) {
    // Side files left by a run that ended between the rename and their deletion are of no use now.
    auto finished = installer;
    co_await discard_partial_download(std::move(finished), *flow.runtime);
  } else {
    for (;;) {
      flow.show_step(Step::download);
      ProgressReporter reporter{{}, std::nullopt, &flow.state, [&flow] { flow.publish(); }};
      auto url = manifest.url;
      auto destination = installer;
      auto result = co_await download_installer(*flow.cdn_client, std::move(url), std::move(destination),
                                                flow.control->cancelled, reporter, *flow.runtime);
      if (result) break;
      const DownloadError& error = result.error();
      if (std::holds_alternative<download_error::Network>(error) ||
          std::holds_alternative<download_error::HttpStatus>(error)) {
        if (co_await wait_for_network(flow)) continue;
        auto partial = installer;
        co_await discard_cancelled_download(flow, std::move(partial), false);
        co_return;
      }
      if (std::holds_alternative<download_error::Io>(error)) {
        flow.show(Screen::failed, false);  // partial files stay for a later resume
        co_return;
      }
      // Cancelled.
      auto partial = installer;
      co_await discard_cancelled_download(flow, std::move(partial), true);
      co_return;
    }
  }

  // Past the reuse check or the download's last byte: a complete installer stays for the next run,
  // which checks it before using it.
  if (flow.cancel_asked()) co_return;
  flow.show_step(flow.store ? Step::retireStore : Step::place);
  // A reused installer was checked a moment ago; reading a large file a second time buys nothing.
  const bool accepted =
      reusable || verify_signature(installer, manifest.signature, &flow.control->cancelled).has_value();
  if (flow.cancel_asked()) co_return;
  if (!accepted) {
    auto target = installer;
    co_await delete_file(flow, std::move(target));
    flow.show(Screen::signature, false);
    co_return;
  }
  auto verified = installer;
  co_await place_and_finish(flow, std::move(verified));
}
#pragma GCC diagnostic pop

}  // namespace korvalix
