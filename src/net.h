#pragma once
// The rules that keep every download on the two download servers: the origin test of an address and
// the redirect rule of the shared HTTP client.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "url.h"

namespace korvalix {

// Redirect limit of the shared client: the redirect response that finds this many visited addresses
// ends the request, so four redirects are followed per request.
inline constexpr std::size_t MAX_REDIRECTS = 5;

// (scheme, host, port) of an address, the way the WHATWG URL parser leaves them: scheme and domain
// lower-cased, international names in ASCII form, addresses in their serialised form ("[::1]").
struct UrlOrigin {
  std::string scheme;                // "https"
  HostKind host_kind = HostKind::domain;
  std::string host;                  // serialised host
  std::optional<std::uint16_t> port; // explicit port; none when absent or the scheme's default
  std::uint16_t effective_port() const;
  bool operator==(const UrlOrigin&) const = default;
};

// The origin of an absolute address read by parse_url; nothing when it does not parse or its scheme
// has no tuple origin (only http, https, ws, wss and ftp have one).
std::optional<UrlOrigin> parse_url_origin(std::string_view url);

// True when `url` is an https address with the origin of an entry of BASE_URLS. Never fails.
bool is_allowed_url(std::string_view url);

// One redirect response as the HTTP client sees it.
struct RedirectAttempt {
  long status = 0;
  std::string next_url;              // Location, resolved against the current address
  std::vector<std::string> visited;  // addresses of this request so far, the current one included
};

struct RedirectFollow {
  bool operator==(const RedirectFollow&) const = default;
};
struct RedirectStop {  // do not follow: the 3xx response becomes the request's response
  bool operator==(const RedirectStop&) const = default;
};
struct RedirectError {  // end the request with this error
  std::string message;
  bool operator==(const RedirectError&) const = default;
};
using RedirectAction = std::variant<RedirectFollow, RedirectStop, RedirectError>;

// The redirect rule of the client that talks to the download servers.
RedirectAction cdn_redirect_policy(const RedirectAttempt& attempt);

// Error "çok fazla yönlendirme".
RedirectAction too_many_redirects_error();

}  // namespace korvalix
