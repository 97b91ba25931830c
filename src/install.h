#pragma once
// The install job: manifest, free space, download with resume, signature, then place and finish.
#include <array>
#include <atomic>
#include <asio.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "flow_state.h"
#include "http_client.h"

namespace korvalix {

// Body of the Install job: records it for retry, stores the options, runs run_install.
asio::awaitable<void> start_install(FlowState& flow, InstallOptions options, bool quick);

// Install, update or repair (the caller has set mode). Its outcome is the published state.
asio::awaitable<void> run_install(FlowState& flow);

// The installer's size from a HEAD request; none when the address is not allowed, the request
// fails or is cancelled, or the answer carries no readable Content-Length. Blocks the calling thread.
std::optional<std::uint64_t> probe_download_size_blocking(const HttpClient& client, const std::string& url,
                                                          const std::atomic<bool>& cancelled);
asio::awaitable<std::optional<std::uint64_t>> probe_download_size(std::shared_ptr<HttpClient> client, std::string url,
                                                                  const std::atomic<bool>& cancelled,
                                                                  Runtime& runtime);

// One entry of the free-space check.
struct DiskNeed {
  std::filesystem::path folder;
  std::uint64_t needed = 0;
  bool active = false;
};

struct ShortDisk {
  DiskNeed need;
  std::uint64_t free = 0;
};

// The first active entry whose volume has fewer bytes available than it needs; an entry whose
// space cannot be measured counts as satisfied.
std::optional<ShortDisk> check_free_space(const Platform& platform, const std::array<DiskNeed, 2>& needs);

}  // namespace korvalix
