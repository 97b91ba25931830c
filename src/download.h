#pragma once
// Resumable download of the app's installer into the download folder, and the progress it
// publishes. The partial data lives beside the installer in "<name>.part", the address it belongs
// to in "<name>.part.url"; the installer's own name appears only after every check has passed.
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "http_client.h"
#include "state.h"

namespace korvalix {

class Runtime;

namespace download_error {
struct Network {  // not allowed, sending, broken stream, short body
  std::string message;
  bool operator==(const Network&) const = default;
};
struct HttpStatus {
  long status = 0;
  bool operator==(const HttpStatus&) const = default;
};
struct Io {  // a local file operation
  std::string message;
  bool operator==(const Io&) const = default;
};
struct Cancelled {
  bool operator==(const Cancelled&) const = default;
};
}  // namespace download_error
using DownloadError =
    std::variant<download_error::Network, download_error::HttpStatus, download_error::Io, download_error::Cancelled>;

inline constexpr std::chrono::seconds SPEED_WINDOW{2};
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{100};

struct SpeedSample {
  std::chrono::steady_clock::time_point instant;
  std::uint64_t downloaded = 0;
};

// Progress of one download attempt: writes `progress` of the state on every call and publishes
// at most every PROGRESS_INTERVAL (and always on completion).
struct ProgressReporter {
  std::deque<SpeedSample> samples;
  std::optional<std::chrono::steady_clock::time_point> last_publish;
  SetupState* state = nullptr;     // the working state (the job lock is held)
  std::function<void()> publish;   // sends the working state to the page
};

void report_progress(ProgressReporter& reporter, std::optional<std::uint64_t> total, std::uint64_t downloaded);
// The same at a given instant.
void report_progress(ProgressReporter& reporter, std::optional<std::uint64_t> total, std::uint64_t downloaded,
                     std::chrono::steady_clock::time_point now);

std::filesystem::path partial_path(const std::filesystem::path& installer);
std::filesystem::path address_path(const std::filesystem::path& installer);

// Where to resume: the partial file's size when the address file names `url`, else 0.
std::uint64_t resume_offset(const std::string& url, const std::filesystem::path& partial,
                            const std::filesystem::path& address);

// Deletes ".part", then ".part.url"; errors are ignored.
void discard_partial_download_now(const std::filesystem::path& installer);

// One attempt, blocking the calling thread (the blocking pool). The reporter is called from it.
std::expected<void, DownloadError> download_installer_blocking(const HttpClient& client, const std::string& url,
                                                               const std::filesystem::path& installer,
                                                               const std::atomic<bool>& cancelled,
                                                               const std::function<void(std::optional<std::uint64_t>, std::uint64_t)>& progress);

// One attempt on the runtime's blocking pool; the job waits for it.
asio::awaitable<std::expected<void, DownloadError>> download_installer(const HttpClient& client, std::string url,
                                                                       std::filesystem::path installer,
                                                                       const std::atomic<bool>& cancelled,
                                                                       ProgressReporter& reporter, Runtime& runtime);

asio::awaitable<void> discard_partial_download(std::filesystem::path installer, Runtime& runtime);

}  // namespace korvalix
