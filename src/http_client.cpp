#include "http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <type_traits>

namespace korvalix {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// Upper case first, then lower case.
std::optional<std::string> env_either(const char* upper, const char* lower) {
  if (auto v = env(upper)) return v;
  return env(lower);
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct CurlEasy {
  CURL* h = curl_easy_init();
  ~CurlEasy() {
    if (h != nullptr) curl_easy_cleanup(h);
  }
};

struct CurlList {
  curl_slist* list = nullptr;
  ~CurlList() { curl_slist_free_all(list); }
  bool append(const std::string& s) {
    curl_slist* n = curl_slist_append(list, s.c_str());
    if (n == nullptr) return false;
    list = n;
    return true;
  }
};

// The options of one transfer. A refused option fails the request: sent without it, the request
// would go out with curl's default in its place (any protocol, the system's trust, no time-out).
// Each setter takes the type its option's kind asks for, so a wrong type does not compile.
class EasyOptions {
 public:
  explicit EasyOptions(CURL* h) : h_(h) {}

  template <CURLoption Option, class T>
  void set(T value) {
    constexpr long kind = static_cast<long>(Option) / 10000 * 10000;
    if constexpr (kind == CURLOPTTYPE_LONG) {
      static_assert(std::is_same_v<T, long>, "this option takes a long");
    } else if constexpr (kind == CURLOPTTYPE_OFF_T) {
      static_assert(std::is_same_v<T, curl_off_t>, "this option takes a curl_off_t");
    } else {
      static_assert(std::is_pointer_v<T> || std::is_null_pointer_v<T>, "this option takes a pointer");
    }
    if (refused_) return;
    const CURLcode rc = curl_easy_setopt(h_, Option, value);
    if (rc != CURLE_OK) refuse(Option, rc);
  }

  // Removes a built-in default. A stack built without the option has no default to remove, so its
  // refusal as not built in is no failure.
  template <CURLoption Option>
  void clear() {
    if (refused_) return;
    const CURLcode rc = curl_easy_setopt(h_, Option, static_cast<char*>(nullptr));
    if (rc != CURLE_OK && rc != CURLE_NOT_BUILT_IN) refuse(Option, rc);
  }

  // The first refusal, naming the option.
  const std::optional<std::string>& refused() const { return refused_; }

 private:
  void refuse(CURLoption option, CURLcode rc) {
    const curl_easyoption* known = curl_easy_option_by_id(option);
    const std::string name = known != nullptr ? std::string("CURLOPT_") + known->name : std::to_string(option);
    refused_ = fmt::format("curl seçeneği reddedildi ({}): {}", name, curl_easy_strerror(rc));
  }

  CURL* h_;
  std::optional<std::string> refused_;
};

// State of one hop (one easy transfer) of a request.
struct Hop {
  const HttpSettings* settings = nullptr;
  const ResponseHandler* handler = nullptr;
  CURL* easy = nullptr;
  const ParsedUrl* parsed = nullptr;  // this hop's address as the address rules read it
  std::string url;                     // its serialisation, the address curl is given
  const std::vector<std::string>* visited = nullptr;

  HttpResponse response;
  bool head_done = false;      // final head seen
  bool delivered = false;      // head handed to the caller
  bool stop_after_head = false;
  bool aborted_by_caller = false;
  bool follow = false;         // this hop is a redirect to follow
  ParsedUrl next;
  std::optional<std::string> rule_error;
  std::optional<std::string> timeout_error;

  using clock = std::chrono::steady_clock;
  clock::time_point last_data = clock::now();
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t len = size * n;
  hop->last_data = Hop::clock::now();
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) block may precede the final one.
    hop->response.headers.clear();
    return len;
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status / 100 == 1) return len;
    hop->head_done = true;
    hop->response.status = status;
    hop->response.url = hop->url;
    curl_off_t cl = -1;
    if (curl_easy_getinfo(hop->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
      hop->response.content_length = static_cast<std::uint64_t>(cl);

    if (is_redirect_status(status)) {
      if (auto loc = hop->response.header("Location")) {
        if (!hop->settings->redirect_rule) {
          // No rule: the redirect is the answer.
        } else if (auto next = parse_url(*loc, hop->parsed)) {
          // The rule and the next hop see the same reading of the target.
          RedirectAttempt attempt{status, request_address(*next), *hop->visited};
          attempt.visited.push_back(hop->url);
          RedirectAction action = hop->settings->redirect_rule(attempt);
          if (std::holds_alternative<RedirectFollow>(action)) {
            hop->follow = true;
            hop->next = std::move(*next);
            return 0;  // the redirect's own body is not wanted
          }
          if (auto* err = std::get_if<RedirectError>(&action)) {
            hop->rule_error = err->message;
            return 0;
          }
        }
      }
    }
    hop->delivered = true;
    if (hop->handler->on_head && !hop->handler->on_head(hop->response)) {
      hop->stop_after_head = true;
      return 0;
    }
    return len;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    hop->response.headers.push_back(
        HttpHeader{std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const size_t len = size * n;
  hop->last_data = Hop::clock::now();
  if (!hop->delivered) return len;  // body of an interim or redirect answer
  if (len == 0) return 0;
  if (hop->handler->on_chunk && !hop->handler->on_chunk(std::span<const char>(data, len))) {
    hop->aborted_by_caller = true;
    return 0;
  }
  return len;
}

// Enforces the read time-out: the gap since the connection was ready or the last data arrived.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<Hop*>(user);
  curl_off_t pretransfer = 0;
  curl_easy_getinfo(hop->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  if (pretransfer == 0) {
    // Still connecting: the connect time-out governs.
    hop->last_data = Hop::clock::now();
    return 0;
  }
  auto gap = Hop::clock::now() - hop->last_data;
  if (gap > hop->settings->read_timeout) {
    hop->timeout_error = fmt::format("{} ms içinde veri gelmedi", hop->settings->read_timeout.count());
    return 1;
  }
  return 0;
}

struct CurlMulti {
  CURLM* h = curl_multi_init();
  ~CurlMulti() {
    if (h != nullptr) curl_multi_cleanup(h);
  }
};

// How often a request with a cancel flag looks at it while nothing else wakes it.
constexpr int CANCEL_POLL_MS = 50;

// Runs one transfer the way curl_easy_perform does, looking at the cancel flag between rounds.
CURLcode perform(CURL* easy, const std::atomic<bool>* cancel, bool& cancelled) {
  if (cancel != nullptr && cancel->load()) {
    cancelled = true;
    return CURLE_ABORTED_BY_CALLBACK;
  }
  CurlMulti multi;
  if (multi.h == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.h, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.h, &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (running == 0) {
      int left = 0;
      CURLMsg* msg = curl_multi_info_read(multi.h, &left);
      result = (msg != nullptr && msg->msg == CURLMSG_DONE) ? msg->data.result : CURLE_FAILED_INIT;
      break;
    }
    if (cancel != nullptr && cancel->load()) {
      cancelled = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi.h, nullptr, 0, cancel != nullptr ? CANCEL_POLL_MS : 1000, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  curl_multi_remove_handle(multi.h, easy);
  return result;
}

// The proxy for an address, from the captured environment; "" when none.
std::string proxy_for(const HttpSettings& s, std::string_view url) {
  if (url.size() >= 8 && iequals(url.substr(0, 8), "https://")) return s.https_proxy.value_or("");
  return s.http_proxy.value_or("");
}

std::once_flag curl_init_once;

}  // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

void load_environment_settings(HttpSettings& s) {
  s.ca_file = env("SSL_CERT_FILE");
  s.ca_dir = env("SSL_CERT_DIR");
  auto all = env_either("ALL_PROXY", "all_proxy");
  s.http_proxy = env_either("HTTP_PROXY", "http_proxy");
  if (!s.http_proxy) s.http_proxy = all;
  s.https_proxy = env_either("HTTPS_PROXY", "https_proxy");
  if (!s.https_proxy) s.https_proxy = all;
  s.no_proxy = env_either("NO_PROXY", "no_proxy");
#ifdef KORVALIX_DEV_BUILD
  if (auto map = env("KORVALIX_CONNECT_TO")) {
    std::string_view rest = *map;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      auto entry = trim_ows(rest.substr(0, comma));
      if (!entry.empty()) s.connect_to.emplace_back(entry);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
#endif
}

std::string ca_bundle(const std::optional<std::string>& ca_file, const std::string& ca_dir) {
  namespace fs = std::filesystem;
  std::string bundle;
  auto take = [&](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
      const std::size_t stop = text.find(end, at + begin.size());
      if (stop == std::string::npos) break;
      bundle.append(text, at, stop + end.size() - at);
      bundle += '\n';
      at = stop + end.size();
    }
  };
  if (ca_file) take(fs::path(std::u8string(ca_file->begin(), ca_file->end())));
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(fs::path(std::u8string(ca_dir.begin(), ca_dir.end())), ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) take(f);
  return bundle;
}

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) {
  std::call_once(curl_init_once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
#ifdef SIGPIPE
    // A peer that closes mid-write must give an error, not end the process (requests run with
    // CURLOPT_NOSIGNAL, so curl does not shield the call itself).
    std::signal(SIGPIPE, SIG_IGN);
#endif
  });
  // Schannel refuses a CA folder (CURLOPT_CAPATH is not built in): its certificates are read now,
  // when the client is built, and go in as one bundle instead of being dropped.
  if (settings_.ca_dir) {
    CurlEasy probe;
    if (probe.h != nullptr && curl_easy_setopt(probe.h, CURLOPT_CAPATH, settings_.ca_dir->c_str()) == CURLE_NOT_BUILT_IN)
      ca_blob_ = ca_bundle(settings_.ca_file, *settings_.ca_dir);
  }
}

HttpClient::~HttpClient() = default;

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request,
                                                       const ResponseHandler& handler) const {
  std::vector<std::string> visited;
  // curl is only ever given the serialisation of this parse: no user name or password (never sent),
  // no fragment, and nothing that curl could read as another host than the address rules did.
  auto parsed = parse_url(request.url);
  if (!parsed) return std::unexpected(HttpError{HttpError::Kind::Send, "geçersiz adres: " + request.url});
  for (;;) {
    const std::string url = request_address(*parsed);
    CurlEasy easy;
    if (easy.h == nullptr) return std::unexpected(HttpError{HttpError::Kind::Send, "curl_easy_init başarısız"});
    CurlList headers;
    CurlList connect_to;
    Hop hop;
    hop.settings = &settings_;
    hop.handler = &handler;
    hop.easy = easy.h;
    hop.parsed = &*parsed;
    hop.url = url;
    hop.visited = &visited;
    char errbuf[CURL_ERROR_SIZE] = {};

    CURL* h = easy.h;
    EasyOptions options(h);
    options.set<CURLOPT_URL>(url.c_str());
    options.set<CURLOPT_ERRORBUFFER>(&errbuf[0]);
    options.set<CURLOPT_NOSIGNAL>(1L);
    options.set<CURLOPT_FOLLOWLOCATION>(0L);
    // No credentials from anywhere: none in the address, none from a .netrc file.
    options.set<CURLOPT_DISALLOW_USERNAME_IN_URL>(1L);
    options.set<CURLOPT_NETRC>(static_cast<long>(CURL_NETRC_IGNORED));
    options.set<CURLOPT_HTTP_VERSION>(static_cast<long>(CURL_HTTP_VERSION_1_1));
    options.set<CURLOPT_PROTOCOLS_STR>(settings_.https_only ? "https" : "http,https");
    options.set<CURLOPT_CONNECTTIMEOUT_MS>(static_cast<long>(settings_.connect_timeout.count()));
    if (settings_.user_agent) options.set<CURLOPT_USERAGENT>(settings_.user_agent->c_str());
    if (request.head) options.set<CURLOPT_NOBODY>(1L);
    curl_blob blob{};
    if (ca_blob_) {
      blob = curl_blob{const_cast<char*>(ca_blob_->data()), ca_blob_->size(), CURL_BLOB_NOCOPY};
      options.set<CURLOPT_CAINFO_BLOB>(&blob);
    } else if (settings_.ca_file || settings_.ca_dir) {
      options.set<CURLOPT_CAINFO>(settings_.ca_file ? settings_.ca_file->c_str() : nullptr);
      if (settings_.ca_dir) {
        options.set<CURLOPT_CAPATH>(settings_.ca_dir->c_str());
      } else {
        options.clear<CURLOPT_CAPATH>();  // the built-in folder no longer counts
      }
    }
    // Schannel: a revocation server that cannot be reached does not fail the download; a certificate
    // the server reports revoked still does. OpenSSL checks no revocation here.
    options.set<CURLOPT_SSL_OPTIONS>(static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    const std::string proxy = proxy_for(settings_, url);
    options.set<CURLOPT_PROXY>(proxy.c_str());
    if (settings_.no_proxy) options.set<CURLOPT_NOPROXY>(settings_.no_proxy->c_str());
    // Through a proxy, its answer to CONNECT is not the server's: the head callback sees the server's only.
    options.set<CURLOPT_SUPPRESS_CONNECT_HEADERS>(1L);
    for (const auto& rh : request.headers) {
      if (!headers.append(fmt::format("{}: {}", rh.name, rh.value)))
        return std::unexpected(HttpError{HttpError::Kind::Send, "başlık listesi kurulamadı"});
    }
    if (headers.list != nullptr) options.set<CURLOPT_HTTPHEADER>(headers.list);
    for (const auto& c : settings_.connect_to) connect_to.append(c);
    if (connect_to.list != nullptr) options.set<CURLOPT_CONNECT_TO>(connect_to.list);
    options.set<CURLOPT_HEADERFUNCTION>(&on_header);
    options.set<CURLOPT_HEADERDATA>(&hop);
    options.set<CURLOPT_WRITEFUNCTION>(&on_body);
    options.set<CURLOPT_WRITEDATA>(&hop);
    options.set<CURLOPT_XFERINFOFUNCTION>(&on_progress);
    options.set<CURLOPT_XFERINFODATA>(&hop);
    options.set<CURLOPT_NOPROGRESS>(0L);
    if (options.refused()) return std::unexpected(HttpError{HttpError::Kind::Send, *options.refused()});

    bool cancelled = false;
    const CURLcode rc = perform(h, request.cancel, cancelled);

    if (cancelled) return std::unexpected(HttpError{HttpError::Kind::Cancelled, "istek iptal edildi"});
    if (hop.follow) {
      visited.push_back(url);
      parsed = std::move(hop.next);
      continue;
    }
    if (hop.rule_error) return std::unexpected(HttpError{HttpError::Kind::Send, *hop.rule_error});
    if (hop.aborted_by_caller) return std::unexpected(HttpError{HttpError::Kind::Aborted, "istek durduruldu"});
    if (hop.stop_after_head) return hop.response;
    if (rc != CURLE_OK) {
      std::string msg = hop.timeout_error ? *hop.timeout_error
                                          : (errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc));
      return std::unexpected(HttpError{hop.delivered ? HttpError::Kind::Body : HttpError::Kind::Send, msg});
    }
    if (!hop.delivered) {
      // A head-only answer (HEAD) still has its head delivered at the blank line; reaching here
      // means the server sent none.
      return std::unexpected(HttpError{HttpError::Kind::Send, "yanıt başlığı alınamadı"});
    }
    return hop.response;
  }
}

std::expected<HttpResponse, HttpError> HttpClient::head(const HttpRequest& request) const {
  HttpRequest r = request;
  r.head = true;
  return send(r, ResponseHandler{});
}

HttpSettings cdn_client_settings(RedirectRule rule) {
  HttpSettings s;
  s.user_agent = "KorvalixSetup/1.0.0";
  s.connect_timeout = std::chrono::seconds(15);
  s.read_timeout = std::chrono::seconds(15);
  s.https_only = false;
  s.redirect_rule = std::move(rule);
  load_environment_settings(s);
  return s;
}

std::shared_ptr<HttpClient> build_cdn_client() {
  auto client = std::make_shared<HttpClient>(cdn_client_settings(cdn_redirect_policy));
  CurlEasy probe;
  if (probe.h == nullptr) {
    std::fputs("HTTP istemcisi kurulamadı: curl_easy_init başarısız\n", stderr);
    std::abort();
  }
  return client;
}

}  // namespace korvalix
