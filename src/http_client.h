#pragma once
// HTTPS client on libcurl. One HttpClient is shared by every job; each request runs on its own easy
// handle, so the client may be used from several threads at once. Requests block the calling
// thread: run them on the blocking pool.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "net.h"

namespace korvalix {

// The redirect records (RedirectAttempt, RedirectAction) are those of the address rules.
using RedirectRule = std::function<RedirectAction(const RedirectAttempt&)>;

struct HttpSettings {
  std::optional<std::string> user_agent;
  std::chrono::milliseconds connect_timeout{15000};
  // Longest wait for the response to begin and between two pieces of the body; never a limit on the
  // whole request.
  std::chrono::milliseconds read_timeout{15000};
  bool https_only = false;
  RedirectRule redirect_rule;  // empty: redirects are not followed
  // Trust: when set, these replace the system's roots (read from SSL_CERT_FILE / SSL_CERT_DIR).
  std::optional<std::string> ca_file;
  std::optional<std::string> ca_dir;
  // Proxies from the standard environment variables, captured when the client is built.
  std::optional<std::string> http_proxy;
  std::optional<std::string> https_proxy;
  std::optional<std::string> no_proxy;
  // Development builds only: curl CONNECT_TO entries ("host:port:addr:port").
  std::vector<std::string> connect_to;
};

// Fills trust, proxy and (in development builds) host-mapping fields from the environment.
void load_environment_settings(HttpSettings& settings);

// The certificates a TLS stack without CA folders (Schannel) is given in place of the folder: every
// PEM certificate of the CA file, then of each file in the folder, in name order. Other blocks,
// other files and subfolders are left out.
std::string ca_bundle(const std::optional<std::string>& ca_file, const std::string& ca_dir);

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  // Read by parse_url, the reading the address rules use; the request goes to its request_address
  // (no user name or password, no fragment). An address that does not parse fails to send.
  std::string url;
  bool head = false;  // HEAD instead of GET
  std::vector<HttpHeader> headers;
  // When given, setting the flag ends the request (Kind::Cancelled) within a fraction of a second,
  // whatever it is waiting for; a flag already set sends nothing.
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
  long status = 0;
  std::string url;  // request_address that gave this response (after followed redirects)
  std::vector<HttpHeader> headers;
  std::optional<std::uint64_t> content_length;  // announced body length, when known exactly

  // First header of that name (case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpError {
  enum class Kind : std::uint8_t {
    Send,     // no response head: connection, TLS, time-out, redirect rule error
    Body,     // the body broke off (after the head was delivered)
    Aborted,  // the caller's handler asked to stop
    Cancelled,  // the request's cancel flag was set
  };
  Kind kind = Kind::Send;
  std::string message;
};

// Callbacks of a streamed request. on_head sees the final response head; returning false ends the
// request there without reading the body (not an error). on_chunk gets each piece of the body in
// order; returning false aborts the request (HttpError::Kind::Aborted).
struct ResponseHandler {
  std::function<bool(const HttpResponse&)> on_head;
  std::function<bool(std::span<const char>)> on_chunk;
};

class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const HttpSettings& settings() const { return settings_; }

  // Sends the request, following redirects as the rule decides, and streams the body to handler.
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request, const ResponseHandler& handler) const;

  // A request whose body, if any, is ignored.
  std::expected<HttpResponse, HttpError> head(const HttpRequest& request) const;

 private:
  HttpSettings settings_;
  // The CA file and folder as one bundle, when the TLS stack reads no folder.
  std::optional<std::string> ca_blob_;
};

// Settings of the download servers' client: user agent, 15 s connect and read time-outs, the
// servers' redirect rule, trust and proxies from the environment.
HttpSettings cdn_client_settings(RedirectRule rule);

// The one client for the download servers. Ends the process when the client cannot be set up.
std::shared_ptr<HttpClient> build_cdn_client();

}  // namespace korvalix
