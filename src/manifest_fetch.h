#pragma once
// Fetching the release manifest (and the sizes document) from the download servers.
#include <asio.hpp>
#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "flow_state.h"
#include "http_client.h"
#include "manifest.h"

namespace korvalix {

// Why one attempt on one server failed. Only decides that the next server is tried; never shown.
namespace fetch_error {
struct Request {  // sending or reading failed
  std::string message;
  bool operator==(const Request&) const = default;
};
struct Status {  // outside 200-299
  long status = 0;
  bool operator==(const Status&) const = default;
};
struct Invalid {  // body over the bound, reader error, unreadable version, blank signature
  std::string message;
  bool operator==(const Invalid&) const = default;
};
struct NotAllowed {  // the installer address is off the download servers
  bool operator==(const NotAllowed&) const = default;
};
}  // namespace fetch_error
using FetchError = std::variant<fetch_error::Request, fetch_error::Status, fetch_error::Invalid, fetch_error::NotAllowed>;

// Largest body of a release document ("stable/manifest.json", "stable/setup.json"); both are a
// few hundred bytes. A longer one is refused as invalid, unread past this bound.
inline constexpr std::size_t MAX_DOCUMENT_BYTES = 1 << 20;

// One GET; the body of a 2xx answer as text (invalid UTF-8 replaced). Blocks the calling thread.
// A stall longer than the client's read time-out fails it; a cancel ends it at once (Request).
std::expected<std::string, FetchError> http_get_text_blocking(const HttpClient& client, const std::string& url,
                                                              const std::atomic<bool>& cancelled);

// The same on the runtime's blocking pool.
asio::awaitable<std::expected<std::string, FetchError>> http_get_text(std::shared_ptr<HttpClient> client,
                                                                      std::string url,
                                                                      const std::atomic<bool>& cancelled,
                                                                      Runtime& runtime);

// The kept manifest, fetching it first when there is none yet (network wait included). None when
// the user cancelled, during a request or the wait. Writes manifestVersion, sizes and retryAtMs but
// does not publish them itself.
asio::awaitable<std::optional<Manifest>> fetch_manifest(FlowState& flow);

}  // namespace korvalix
