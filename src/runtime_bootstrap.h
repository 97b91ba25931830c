#pragma once
// Installs the WebView2 runtime at start-up when it is missing: the retry loop behind the
// native progress and failure dialogs (platform/bootstrap_dialogs.h), the bootstrapper download
// and its silent run.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "http_client.h"
#include "net.h"
#include "platform/bootstrap_dialogs.h"

namespace korvalix {

inline constexpr std::size_t MAX_BOOTSTRAP_REDIRECTS = 10;

inline constexpr std::string_view BOOTSTRAPPER_FILE_NAME = "MicrosoftEdgeWebview2Setup.exe";
inline constexpr std::string_view BOOTSTRAPPER_ARGS = "/silent /install";

// ---- The loop ----

using RuntimeCheck = std::function<bool()>;
using BootstrapWorker = std::function<void(std::shared_ptr<BootstrapProgress>)>;

// True when the runtime is present (at once, or after a bootstrap); false when the user
// cancelled or gave up. A worker left running after a cancel keeps its own reference.
bool ensure_webview2_runtime(const RuntimeCheck& runtime_present, const BootstrapWorker& worker,
                             BootstrapDialogs& dialogs);

// Start-up's form: the system's runtime check, the real worker and the native dialogs. Each
// OS's dialog backend defines it.
bool ensure_webview2_runtime();

// ---- Address rules of the bootstrapper download ----

// An https address whose host is MICROSOFT_DOMAIN or a subdomain of it.
bool is_microsoft_https_url(std::string_view url);

// Follows redirects that stay on Microsoft's https addresses; the redirect response that
// finds MAX_BOOTSTRAP_REDIRECTS visited addresses ends the request.
RedirectAction webview2_redirect_policy(const RedirectAttempt& attempt);

// ---- The worker: download and silent run ----

// The bootstrapper's own client: https only, 15 s connect, 30 s read, no user agent,
// webview2_redirect_policy; trust and proxies from the environment.
HttpSettings bootstrapper_client_settings();

// Downloads `url` (normally WEBVIEW2_BOOTSTRAPPER_URL) into `file`, counting into
// `progress`. The error is a text for the log only.
std::expected<void, std::string> download_webview2_bootstrapper(BootstrapProgress& progress,
                                                                const std::filesystem::path& file,
                                                                std::string_view url);

// The worker thread's body: download into the system temporary folder's
// "Korvalix-Setup", run it silently, delete it. Its last write is the final phase.
void run_webview2_bootstrap(std::shared_ptr<BootstrapProgress> progress);

// The same with the temporary folder and the address given.
void run_webview2_bootstrap(const std::shared_ptr<BootstrapProgress>& progress,
                            const std::filesystem::path& temp_dir, std::string_view url);

}  // namespace korvalix
