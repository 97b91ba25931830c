/*
 * Keeps downloads on the download servers. An https address passes when its scheme, host kind,
 * host and effective port all equal those of some parsed BASE_URLS entry. The download client's
 * redirect rule builds on that test: fail once enough addresses were visited, follow an allowed
 * target, otherwise stop.
 */
#include "net.h"

#include "endpoints.h"

namespace korvalix {

// With no port given, the scheme's default is used, so an explicit default port and an absent one
// compare equal; a scheme without a default gives 0.
std::uint16_t UrlOrigin::effective_port() const {
  if (port) return *port;
  return default_port(scheme).value_or(0);
}

std::optional<UrlOrigin> parse_url_origin(std::string_view input) {
  auto url = parse_url(input);
  if (!url) return std::nullopt;
  return UrlOrigin{std::move(url->scheme), url->host_kind, std::move(url->host), url->port};
}

bool is_allowed_url(std::string_view url) {
  const auto origin = parse_url_origin(url);
  if (!origin || origin->scheme != "https") return false;
  for (const std::string_view base : BASE_URLS) {
    const auto b = parse_url_origin(base);
    // A base entry that does not parse is skipped rather than failing the check.
    if (!b) continue;
    if (b->scheme == origin->scheme && b->host_kind == origin->host_kind && b->host == origin->host &&
        b->effective_port() == origin->effective_port())
      return true;
  }
  return false;
}

RedirectAction too_many_redirects_error() { return RedirectError{"çok fazla yönlendirme"}; }

RedirectAction cdn_redirect_policy(const RedirectAttempt& attempt) {
  // Checked before the target: the fifth redirect response fails wherever it points.
  if (attempt.visited.size() >= MAX_REDIRECTS) return too_many_redirects_error();
  if (is_allowed_url(attempt.next_url)) return RedirectFollow{};
  // A target off the servers is not followed; the 3xx response becomes the request's answer.
  return RedirectStop{};
}

}  // namespace korvalix
