/*
 * Installs the WebView2 runtime when it is missing. ensure_webview2_runtime runs the worker on its
 * own thread while the progress dialog shows, then checks the runtime again and offers retries.
 * The worker downloads the bootstrapper through a client limited to Microsoft https addresses,
 * runs it silently and deletes it. BootstrapProgress is the state both sides share: the worker
 * writes the byte counts and the phase, and the dialog sets cancel_requested.
 */
#include "runtime_bootstrap.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "decide.h"
#include "endpoints.h"
#include "platform/files.h"
#include "platform/process.h"

namespace korvalix {

bool ensure_webview2_runtime(const RuntimeCheck& runtime_present, const BootstrapWorker& worker,
                             BootstrapDialogs& dialogs) {
  if (runtime_present()) return true;
  for (;;) {
    auto progress = std::make_shared<BootstrapProgress>();
    std::thread thread;
    try {
      // A worker thread that cannot start aborts the process.
      thread = std::thread(worker, progress);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "[kurulum] WebView2 iş parçacığı başlatılamadı: %s\n", e.what());
      std::abort();
    }
    const bool shown = dialogs.show_progress(progress);
    // On cancel the worker is detached rather than joined, so the dialog returns at once; the
    // thread's own copy of progress keeps the shared state alive.
    if (shown && progress->cancel_requested.load()) {
      thread.detach();
      return false;
    }
    thread.join();
    // Success needs both the Done phase and a fresh runtime check; otherwise the failure dialog
    // shows, and only its retry button loops.
    if (progress->phase.load() == BootstrapPhase::Done && runtime_present()) return true;
    if (dialogs.show_failure() != RETRY_BUTTON_ID) return false;
  }
}

bool is_microsoft_https_url(std::string_view url) {
  const auto origin = parse_url_origin(url);
  if (!origin || origin->scheme != "https") return false;
  const std::string_view host = origin->host;
  const std::string_view domain = settings::microsoft_domain;
  if (host.empty() || domain.empty()) return false;
  if (host == domain) return true;
  // The character before the matched suffix must be a dot: with domain "example.com",
  // "a.example.com" passes but "badexample.com" fails.
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

RedirectAction webview2_redirect_policy(const RedirectAttempt& attempt) {
  // Counted before the target is checked, so the redirect that finds the limit reached ends the
  // request even on a Microsoft host.
  if (attempt.visited.size() >= MAX_BOOTSTRAP_REDIRECTS) return too_many_redirects_error();
  if (is_microsoft_https_url(attempt.next_url)) return RedirectFollow{};
  return RedirectStop{};
}

namespace {

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

HttpSettings bootstrapper_client_settings() {
  HttpSettings s;
  s.user_agent.reset();
  s.connect_timeout = std::chrono::seconds(15);
  s.read_timeout = std::chrono::seconds(30);
  s.https_only = true;
  s.redirect_rule = [](const RedirectAttempt& a) { return webview2_redirect_policy(a); };
  load_environment_settings(s);
  return s;
}

std::expected<void, std::string> download_webview2_bootstrapper(BootstrapProgress& progress,
                                                                const std::filesystem::path& file,
                                                                std::string_view url) {
  std::unique_ptr<HttpClient> client;
  try {
    client = std::make_unique<HttpClient>(bootstrapper_client_settings());
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }

  std::ofstream out;
  std::optional<std::string> local_error;
  ResponseHandler handler;
  handler.on_head = [&](const HttpResponse& r) {
    // Status and address are checked before the file is opened, so a rejected response never
    // creates or truncates it; total is 0 without a content length.
    if (!is_success(r.status) || !is_microsoft_https_url(r.url)) return false;
    progress.total.store(r.content_length.value_or(0));
    out.open(file, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
      local_error = errno_text();
      return false;
    }
    return true;
  };
  handler.on_chunk = [&](std::span<const char> piece) {
    // Returning false ends the transfer; a cancel is seen here, between chunks.
    if (progress.cancel_requested.load()) return false;
    if (!out.write(piece.data(), static_cast<std::streamsize>(piece.size()))) {
      local_error = errno_text();
      return false;
    }
    progress.downloaded.fetch_add(piece.size());
    return true;
  };

  HttpRequest request;
  request.url = std::string(url);
  auto response = client->send(request, handler);
  // A file error recorded by the handler is reported ahead of whatever error the client returns.
  if (local_error) return std::unexpected(*local_error);
  if (!response) {
    // Reported as a cancel only when the flag is set and the client's error is not of kind Send.
    if (response.error().kind != HttpError::Kind::Send && progress.cancel_requested.load())
      return std::unexpected(std::string("iptal"));
    return std::unexpected(response.error().message);
  }
  // The returned response's status and final address are checked again.
  if (!is_success(response->status) || !is_microsoft_https_url(response->url))
    return std::unexpected("HTTP " + std::to_string(response->status) + " " + response->url);
  // Flush and close are checked separately, so a failure in writing the remaining buffered data is
  // still reported.
  if (!out.flush()) return std::unexpected(errno_text());
  out.close();
  if (out.fail()) return std::unexpected(errno_text());
  return {};
}

void run_webview2_bootstrap(std::shared_ptr<BootstrapProgress> progress) {
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  // Without a temporary folder the phase becomes Failed without a log line.
  if (ec) {
    progress->phase.store(BootstrapPhase::Failed);
    return;
  }
  run_webview2_bootstrap(progress, temp, settings::webview2_bootstrapper_url);
}

void run_webview2_bootstrap(const std::shared_ptr<BootstrapProgress>& progress,
                            const std::filesystem::path& temp_dir, std::string_view url) {
  // A failure is logged with its reason; the dialog only offers another try.
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "[kurulum] WebView2 kurulamadı: %s\n", why.c_str());
    std::fflush(stderr);
    progress->phase.store(BootstrapPhase::Failed);
  };
  const std::filesystem::path folder = download_dir_for(temp_dir);
  if (!make_private_folder(folder)) return fail("indirme klasörü hazırlanamadı");
  std::error_code ec;
  const std::filesystem::path file = folder / std::filesystem::path(BOOTSTRAPPER_FILE_NAME);

  if (auto downloaded = download_webview2_bootstrapper(*progress, file, url); !downloaded)
    return fail("kurucu indirilemedi: " + downloaded.error());
  // A cancel after a complete download sets Failed without logging and without running the
  // bootstrapper.
  if (progress->cancel_requested.load()) return progress->phase.store(BootstrapPhase::Failed);

  // Lets the POSIX stand-in run it; on Windows this only clears a read-only flag.
  std::filesystem::permissions(file, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  progress->phase.store(BootstrapPhase::Installing);
  auto exit_code = run_and_wait(file, BOOTSTRAPPER_ARGS);
  if (!exit_code) return fail("kurucu çalıştırılamadı: " + exit_code.error());
  // Deleted before the exit code is judged, so a finished run never leaves the file behind; a run
  // that could not start does.
  std::filesystem::remove(file, ec);
  if (*exit_code != 0) return fail("kurucu " + std::to_string(*exit_code) + " koduyla bitti");
  // Done is the last write; ensure_webview2_runtime reads the phase only after joining this
  // thread.
  progress->phase.store(BootstrapPhase::Done);
}

}  // namespace korvalix
