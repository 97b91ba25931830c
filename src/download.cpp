/*
 * Downloads the installer into a partial file and moves it to the installer's name only after the
 * body is complete, flushed, synced and closed. It resumes with a Range request when the address
 * file beside the partial file names the same URL. download_installer_blocking loops over
 * requests: the head callback chooses between appending and truncating, and the chunk callback
 * writes data and reports progress. report_progress keeps a sliding window of samples to work out
 * the speed and limits how often it publishes. download_installer runs the whole attempt on the
 * runtime's blocking pool.
 */
#include "download.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "base/unicode_text.h"
#include "file_sync.h"
#include "http_headers.h"
#include "net.h"
#include "runtime.h"

namespace korvalix {
namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

namespace {

// Reads errno, so it must run straight after the failing call, before anything else can change it.
std::string errno_text() { return std::strerror(errno); }

// The partial file while a response body is written into it.
class PartialFile {
 public:
  PartialFile() = default;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile() {
    if (f_ != nullptr) std::fclose(f_);
  }

  // Continuing: the file must still exist; writes go to its end.
  std::expected<void, std::string> open_append(const fs::path& p) {
    // "r+b" does not create the file, so a partial file removed meanwhile fails the resume instead
    // of being appended to as an empty file.
    f_ = open_file(p, "r+b");
    if (f_ == nullptr) return std::unexpected(errno_text());
    if (std::fseek(f_, 0, SEEK_END) != 0) return std::unexpected(errno_text());
    return {};
  }
  // Starting over: created or truncated.
  std::expected<void, std::string> open_truncate(const fs::path& p) {
    f_ = open_file(p, "wb");
    if (f_ == nullptr) return std::unexpected(errno_text());
    return {};
  }
  std::expected<void, std::string> write(std::span<const char> data) {
    if (std::fwrite(data.data(), 1, data.size(), f_) != data.size()) return std::unexpected(errno_text());
    return {};
  }
  std::expected<void, std::string> flush_and_sync() {
    if (std::fflush(f_) != 0) return std::unexpected(errno_text());
    return sync_file(f_);
  }
  std::expected<void, std::string> close() {
    // The pointer is cleared before fclose so that the destructor does not close the same stream a
    // second time.
    std::FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0) return std::unexpected(errno_text());
    return {};
  }
  bool is_open() const { return f_ != nullptr; }

 private:
  std::FILE* f_ = nullptr;
};

std::expected<void, std::string> write_text_file(const fs::path& p, const std::string& text) {
  std::FILE* f = open_file(p, "wb");
  if (f == nullptr) return std::unexpected(errno_text());
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  std::string err = ok ? std::string() : errno_text();
  // A failing fclose is reported only when the write succeeded, so the first error's text is the
  // one kept.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno_text();
  }
  if (!ok) return std::unexpected(err);
  return {};
}

std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

}  // namespace

fs::path partial_path(const fs::path& installer) {
  fs::path p = installer;
  p += ".part";
  return p;
}

fs::path address_path(const fs::path& installer) {
  fs::path p = installer;
  p += ".part.url";
  return p;
}

void report_progress(ProgressReporter& r, std::optional<std::uint64_t> total, std::uint64_t downloaded) {
  report_progress(r, total, downloaded, clock::now());
}

void report_progress(ProgressReporter& r, std::optional<std::uint64_t> total, std::uint64_t downloaded,
                     clock::time_point now) {
  // The new sample has age zero and is never dropped, so samples is not empty below. With a single
  // sample the span is zero and the speed is 0. Example: 0 bytes at 0 s and 3,000,000 bytes at 1.5
  // s give 2,000,000 bytes a second. A call at 2.5 s drops the first sample because it is older
  // than SPEED_WINDOW.
  r.samples.push_back(SpeedSample{now, downloaded});
  while (!r.samples.empty() && now - r.samples.front().instant > SPEED_WINDOW) r.samples.pop_front();
  double speed = 0.0;
  const SpeedSample& oldest = r.samples.front();
  const SpeedSample& newest = r.samples.back();
  const double span = std::chrono::duration<double>(newest.instant - oldest.instant).count();
  if (span > 0.0) {
    const std::uint64_t gained = newest.downloaded > oldest.downloaded ? newest.downloaded - oldest.downloaded : 0;
    speed = static_cast<double>(gained) / span;
  }
  r.state->progress = DownloadProgress{downloaded, total, speed};
  const bool complete = total && downloaded == *total;
  // The first call and the call that reaches the known total always publish. Between them there is
  // at most one publish per PROGRESS_INTERVAL.
  if (complete || !r.last_publish || now - *r.last_publish >= PROGRESS_INTERVAL) {
    if (r.publish) r.publish();
    r.last_publish = now;
  }
}

std::uint64_t resume_offset(const std::string& url, const fs::path& partial, const fs::path& address) {
  auto text = read_file(address);
  if (!text) return 0;
  std::error_code ec;
  // A missing partial file gives an error here, so an address file left on its own also restarts
  // at 0.
  const auto size = fs::file_size(partial, ec);
  if (ec) return 0;
  if (decode_utf8_lossy(*text) != *text) return 0;  // not UTF-8
  // Surrounding white space is ignored. Any other difference from the requested URL means the
  // partial data belongs to another address, and the download starts from 0.
  if (trim_unicode_white_space(*text) != url) return 0;
  return size;
}

void discard_partial_download_now(const fs::path& installer) {
  std::error_code ec;
  fs::remove(partial_path(installer), ec);
  fs::remove(address_path(installer), ec);
}

std::expected<void, DownloadError> download_installer_blocking(
    const HttpClient& client, const std::string& url, const fs::path& installer, const std::atomic<bool>& cancelled,
    const std::function<void(std::optional<std::uint64_t>, std::uint64_t)>& progress) {
  using namespace download_error;
  if (!is_allowed_url(url)) return std::unexpected(Network{fmt::format("izinli olmayan adres: {}", url)});
  const fs::path partial = partial_path(installer);
  const fs::path address = address_path(installer);
  std::uint64_t offset = resume_offset(url, partial, address);

  for (;;) {
    if (cancelled.load()) return std::unexpected(Cancelled{});
    if (offset == 0) {
      // Starting from 0 clears old partial data and writes the address file before any body byte,
      // so a later resume can tell which URL the partial data came from.
      discard_partial_download_now(installer);
      if (auto w = write_text_file(address, url); !w) return std::unexpected(Io{w.error()});
    }
    HttpRequest request{url};
    // The flag also ends the request while its head or the next chunk is awaited.
    request.cancel = &cancelled;
    // For an offset of 1000 the header is "bytes=1000-", which asks for everything from byte 1000
    // on.
    if (offset > 0) request.headers.push_back({"Range", fmt::format("bytes={}-", offset)});

    // What the head and the body callbacks found; the response itself says nothing of these.
    std::optional<DownloadError> failure;
    bool restart = false;
    PartialFile file;
    std::optional<std::uint64_t> total;
    std::uint64_t downloaded = 0;
    bool body_started = false;  // the partial file is open and the reporter has the first figure
    clock::time_point tick;

    ResponseHandler handler;
    handler.on_head = [&](const HttpResponse& r) {
      // A 416 answer to a ranged request means the partial file cannot be continued. The loop
      // starts over from 0, which discards the old partial data.
      if (r.status == 416 && offset > 0) {
        restart = true;
        return false;
      }
      if (r.status < 200 || r.status > 299) {
        failure = HttpStatus{r.status};
        return false;
      }
      std::expected<void, std::string> opened;
      // Only a 206 answer to a ranged request appends. A 200 answer means the server sent the
      // whole file, so the partial file is truncated and counting restarts at 0. With an offset of
      // 1000 and no total in Content-Range, a Content-Length of 500 gives a total of 1500.
      if (offset > 0 && r.status == 206) {
        opened = file.open_append(partial);
        total = content_range_total(r);
        if (!total && r.content_length) total = *r.content_length + offset;
        downloaded = offset;
      } else {
        opened = file.open_truncate(partial);
        total = r.content_length;
        downloaded = 0;
      }
      if (!opened) {
        failure = Io{opened.error()};
        return false;
      }
      body_started = true;
      // The first figure goes out before any chunk, so a resumed size is reported at once.
      progress(total, downloaded);
      tick = clock::now();
      return true;
    };
    handler.on_chunk = [&](std::span<const char> chunk) {
      if (cancelled.load()) {
        failure = Cancelled{};
        return false;
      }
      if (auto w = file.write(chunk); !w) {
        failure = Io{w.error()};
        return false;
      }
      downloaded += chunk.size();
      const auto now = clock::now();
      // Chunk progress is throttled here by the same interval, in addition to the reporter's own
      // publish limit.
      if (now - tick >= PROGRESS_INTERVAL) {
        progress(total, downloaded);
        tick = now;
      }
      return true;
    };

    auto sent = client.send(request, handler);
    // Checked before send's result, because the head handler stopped the request on purpose.
    if (restart) {
      offset = 0;
      continue;
    }
    // A body that broke off between two progress calls has more bytes on disk than the last figure
    // said: the screen shown next (the network wait, the failed screen) carries what was reached.
    const auto failed = [&](DownloadError error) {
      if (body_started && !std::holds_alternative<Cancelled>(error)) progress(total, downloaded);
      return std::unexpected(std::move(error));
    };
    if (failure) return failed(std::move(*failure));
    if (!sent) {
      // A cancel made while the answer or the next chunk was awaited wins over how the wait ended.
      if (cancelled.load()) return std::unexpected(Cancelled{});
      return failed(Network{sent.error().message});
    }
    // A successful send whose head handler never opened the file has no body to keep.
    if (!file.is_open()) return std::unexpected(Network{"yanıt gövdesi alınamadı"});

    if (auto s = file.flush_and_sync(); !s) return failed(Io{s.error()});
    if (auto c = file.close(); !c) return failed(Io{c.error()});
    // A short body leaves both the partial file and the address file in place, so the next attempt
    // resumes from what was written.
    if (total && downloaded != *total)
      return failed(Network{fmt::format("eksik indirme: {}/{}", downloaded, *total)});
    progress(total, downloaded);
    std::error_code ec;
    // The installer is a program the place step runs; where files carry an execute bit, give it one.
    fs::permissions(partial, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    // The rename overwrites any permissions error in ec, so only a failed rename fails the
    // attempt.
    fs::rename(partial, installer, ec);
    if (ec) return std::unexpected(Io{ec.message()});
    // The address file is removed last, after the installer's name exists. A failure to remove it
    // is not reported.
    fs::remove(address, ec);
    return {};
  }
}

}  // namespace korvalix

namespace korvalix {

asio::awaitable<std::expected<void, DownloadError>> download_installer(const HttpClient& client, std::string url,
                                                                       std::filesystem::path installer,
                                                                       const std::atomic<bool>& cancelled,
                                                                       ProgressReporter& reporter, Runtime& runtime) {
  // The whole attempt (requests and file writes) runs on one blocking thread while the job waits;
  // the reporter touches the working state only from there meanwhile.
  // Named first: g++ 12 destroys temporaries built inside a co_await expression twice.
  auto attempt = [&client, &url, &installer, &cancelled, &reporter] {
    return download_installer_blocking(client, url, installer, cancelled,
                                       [&reporter](std::optional<std::uint64_t> total, std::uint64_t downloaded) {
                                         report_progress(reporter, total, downloaded);
                                       });
  };
  co_return co_await run_blocking(runtime, std::move(attempt));
}

asio::awaitable<void> discard_partial_download(std::filesystem::path installer, Runtime& runtime) {
  auto discard = [installer = std::move(installer)] { discard_partial_download_now(installer); };
  co_await run_blocking(runtime, std::move(discard));
}

}  // namespace korvalix
