#include "manifest_fetch.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/unicode_text.h"
#include "endpoints.h"
#include "runtime.h"

namespace korvalix {

std::expected<std::string, FetchError> http_get_text_blocking(const HttpClient& client, const std::string& url,
                                                              const std::atomic<bool>& cancelled) {
  std::string body;
  bool too_large = false;
  ResponseHandler handler;
  handler.on_head = [&](const HttpResponse& r) {
    if (r.status < 200 || r.status > 299) return false;
    if (r.content_length && *r.content_length > MAX_DOCUMENT_BYTES) {
      too_large = true;
      return false;
    }
    if (r.content_length) body.reserve(static_cast<std::size_t>(*r.content_length));
    return true;
  };
  handler.on_chunk = [&](std::span<const char> piece) {
    if (piece.size() > MAX_DOCUMENT_BYTES - body.size()) {
      too_large = true;
      return false;
    }
    // Grown by hand so that the buffer itself never exceeds the bound either.
    if (body.size() + piece.size() > body.capacity())
      body.reserve(std::min(MAX_DOCUMENT_BYTES, std::max(body.capacity() * 2, body.size() + piece.size())));
    body.append(piece.data(), piece.size());
    return true;
  };
  HttpRequest request{url};
  request.cancel = &cancelled;
  auto response = client.send(request, handler);
  if (too_large) return std::unexpected(fetch_error::Invalid{fmt::format("belge {} bayttan büyük", MAX_DOCUMENT_BYTES)});
  if (!response) return std::unexpected(fetch_error::Request{response.error().message});
  if (response->status < 200 || response->status > 299) return std::unexpected(fetch_error::Status{response->status});
  return decode_utf8_lossy(body);
}

asio::awaitable<std::expected<std::string, FetchError>> http_get_text(std::shared_ptr<HttpClient> client,
                                                                      std::string url,
                                                                      const std::atomic<bool>& cancelled,
                                                                      Runtime& runtime) {
  // Named first: g++ 12 destroys temporaries built inside a co_await expression twice.
  auto get = [client = std::move(client), url = std::move(url), &cancelled] {
    return http_get_text_blocking(*client, url, cancelled);
  };
  co_return co_await run_blocking(runtime, std::move(get));
}

namespace {

// One server's manifest, checked in the fixed order.
asio::awaitable<std::expected<Manifest, FetchError>> manifest_from(FlowState& flow, std::string_view base) {
  auto client = flow.cdn_client;
  auto url = fmt::format("{}stable/manifest.json", base);
  auto text = co_await http_get_text(std::move(client), std::move(url), flow.control->cancelled, *flow.runtime);
  if (!text) co_return std::unexpected(text.error());
  auto accepted = accept_manifest_text(*text);
  if (!accepted) {
    if (auto* invalid = std::get_if<ManifestInvalid>(&accepted.error()))
      co_return std::unexpected(fetch_error::Invalid{invalid->message});
    co_return std::unexpected(fetch_error::NotAllowed{});
  }
  co_return *accepted;
}

}  // namespace

asio::awaitable<std::optional<Manifest>> fetch_manifest(FlowState& flow) {
  for (;;) {
    if (flow.manifest) co_return flow.manifest;
    std::optional<Manifest> found;
    std::string_view found_base;
    for (std::string_view base : BASE_URLS) {
      auto m = co_await manifest_from(flow, base);
      if (m) {
        found = std::move(*m);
        found_base = base;
        break;
      }
      // The failure only moves us on to the next server. After a cancel, whose request has ended
      // at once, the next one sends nothing and the network wait gives up without waiting.
    }
    if (!found) {
      if (co_await wait_for_network(flow)) continue;
      co_return std::nullopt;
    }
    // Sizes only from the server whose manifest was taken, and only for that very version.
    std::optional<SetupInfo> sizes;
    auto client = flow.cdn_client;
    auto url = fmt::format("{}stable/setup.json", found_base);
    auto text = co_await http_get_text(std::move(client), std::move(url), flow.control->cancelled, *flow.runtime);
    // A cancel here ends the fetch too: nothing of it is kept, and the caller ends without publishing.
    if (flow.cancel_asked()) co_return std::nullopt;
    if (text) sizes = accept_setup_info_text(*text, found->version);
    flow.state.sizes = std::move(sizes);
    flow.state.manifestVersion = found->version;
    flow.state.retryAtMs.reset();
    flow.manifest = std::move(found);
    co_return flow.manifest;
  }
}

}  // namespace korvalix
