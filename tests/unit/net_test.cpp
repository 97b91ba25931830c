/*
 * Tests how URLs are read, which download addresses are allowed, where a request is actually sent,
 * how redirects are handled and which fixed links exist. parse_url_origin gives scheme, host,
 * optional port and host kind, and is_allowed_url is checked against it for hosts built from
 * BASE_URLS. parse_url with request_address gives the address a request goes to, and curl's own
 * reading of that address is compared with it. The random mutation tests use fixed seeds, so every
 * run sees the same inputs and any failing input can be reproduced.
 */
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "endpoints.h"
#include "net.h"
#include "url.h"

namespace korvalix {
namespace {

std::string serialized_origin(const UrlOrigin& o) {
  std::string s = o.scheme + "://" + o.host;
  if (o.port) s += ":" + std::to_string(*o.port);
  return s;
}

// The URL Standard's own cases: every absolute http(s) input with its parsed host, port and origin, or
// the failure to parse.
TEST(UrlOrigin, MatchesUrlStandardCases) {
  // The fixture path is rooted at the source-directory macro, not at the working directory.
  const std::string path = std::string(KORVALIX_SOURCE_DIR) + "/tests/fixtures/url/url-origins.json";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot read " << path;
  // One case per line, read one at a time: the file as a whole holds lone surrogates (as \uD800
  // escapes), which no strict JSON reader (nor a UTF-8 string) can carry.
  std::string line;
  int checked = 0, unreadable = 0;
  while (std::getline(in, line)) {
    // A case line is taken to start at its {"input" object, and lines without one, such as the
    // array brackets, are skipped.
    const auto start = line.find("{\"input\"");
    if (start == std::string::npos) continue;
    std::string text = line.substr(start);
    while (!text.empty() && (text.back() == ',' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    // With no callback and exceptions turned off, a parse failure gives a discarded value instead
    // of throwing.
    const auto c = nlohmann::json::parse(text, nullptr, false);
    if (c.is_discarded()) {
      // Only that case may be skipped: any other line that does not read is a broken file.
      EXPECT_NE(line.find("\\ud800"), std::string::npos) << "unreadable case: " << line;
      ++unreadable;
      continue;
    }
    const std::string input = c["input"];
    SCOPED_TRACE(input);
    const auto o = parse_url_origin(input);
    // A case with no failure key is expected to parse.
    if (c.value("failure", false)) {
      // The message after << is only evaluated when the expectation fails, which is when o holds a
      // value, so *o is never read while empty.
      EXPECT_FALSE(o.has_value()) << "parsed as " << serialized_origin(*o);
    } else {
      ASSERT_TRUE(o.has_value());
      // The fixture's protocol field includes the trailing colon, which the stored scheme does
      // not.
      EXPECT_EQ(o->scheme + ":", c["protocol"].get<std::string>());
      EXPECT_EQ(o->host, c["hostname"].get<std::string>());
      // The fixture gives an empty port string for a default port, matching the parser's empty
      // optional.
      EXPECT_EQ(o->port ? std::to_string(*o->port) : "", c["port"].get<std::string>());
      // Not every case carries an origin, so it is compared only when present.
      if (c.contains("origin")) {
        EXPECT_EQ(serialized_origin(*o), c["origin"].get<std::string>());
      }
    }
    ++checked;
  }
  // These counts pin the fixture: a lost or added line, or a case that starts or stops parsing,
  // changes them.
  EXPECT_EQ(checked, 351);
  EXPECT_EQ(unreadable, 1);
}

// Covers host kind, number and IPv6 normalization, elision of the default port, effective_port
// falling back to 443, and rejection of non-http(s) schemes.
TEST(UrlOrigin, HostKinds) {
  EXPECT_EQ(parse_url_origin("https://example.com/")->host_kind, HostKind::domain);
  EXPECT_EQ(parse_url_origin("https://0x7f.1/")->host_kind, HostKind::ipv4);
  EXPECT_EQ(parse_url_origin("https://0x7f.1/")->host, "127.0.0.1");
  EXPECT_EQ(parse_url_origin("https://[0::1]/")->host_kind, HostKind::ipv6);
  EXPECT_EQ(parse_url_origin("https://[0::1]/")->host, "[::1]");
  EXPECT_EQ(parse_url_origin("https://h:8443/")->effective_port(), 8443);
  // An explicit :443 is the https default, so it is stored as no port.
  EXPECT_EQ(parse_url_origin("https://h:443/")->port, std::nullopt);
  EXPECT_EQ(parse_url_origin("https://h/")->effective_port(), 443);
  EXPECT_FALSE(parse_url_origin("file:///etc/passwd").has_value());
  EXPECT_FALSE(parse_url_origin("mailto:a@b").has_value());
}

// A few host forms that need the standard's IDNA and number rules, each on its own.
TEST(UrlOrigin, InternationalAndNumericHosts) {
  // A null host marks an input that must be rejected.
  struct Case {
    const char* input;
    const char* host;  // nullptr: does not parse
  };
  const Case cases[] = {
      {"https://fa\u00df.ExAmPlE/", "xn--fa-hia.example"},
      {"https://%e2%98%83", "xn--n3h"},
      {"https://\uff27\uff4f.com", "go.com"},
      {"https://www.foo\u3002bar.com", "www.foo.bar.com"},
      {"https://GOO\u200b\u2060\ufeffgoo.com", "googoo.com"},
      {"https://xn--fa-hia.example", "xn--fa-hia.example"},
      {"https://0xc0.0250.01", "192.168.0.1"},
      {"https://192.168.257", "192.168.1.1"},
      {"https://4294967295", "255.255.255.255"},
      {"https://[::127.0.0.1]", "[::7f00:1]"},
      {"https://a.b.c.xn--pokxncvks", nullptr},
      {"https://4294967296", nullptr},
      {"https://1.2.3.4.5", nullptr},
      {"https://GOO\u00a0\u3000goo.com", nullptr},
      {"https://\ufdd0zyx.com", nullptr},
      {"https://ho%00st/", nullptr},
      {"https://[::1", nullptr},
      {"https://[1:2:3:4:5:6:7:8:9]", nullptr},
      {"https://user@/", nullptr},
      {"https://:443/", nullptr},
      {"https://h:65536/", nullptr},
  };
  for (const auto& c : cases) {
    const auto o = parse_url_origin(c.input);
    if (c.host == nullptr) {
      EXPECT_FALSE(o.has_value()) << c.input;
    } else {
      // ASSERT inside the loop ends the whole test at the first expected host that fails to parse.
      ASSERT_TRUE(o.has_value()) << c.input;
      EXPECT_EQ(o->host, c.host) << c.input;
    }
  }
}

// Replaces each '.' with %2E, so "a.b" becomes "a%2Eb"; an allowed result then shows the rule
// decodes the host before comparing it.
std::string percent_encoded(const std::string& host) {
  std::string out;
  for (char c : host) out += c == '.' ? std::string("%2E") : std::string(1, c);
  return out;
}

std::string host_of(const std::string& base) { return base.substr(8, base.size() - 9); }

// Checks the form that host_of relies on, and that the first two bases differ, so at least two
// entries are needed.
TEST(IsAllowedUrl, BaseUrlsHaveTheDocumentedForm) {
  for (const std::string_view base_view : BASE_URLS) {
    const std::string base(base_view);
    EXPECT_TRUE(base.starts_with("https://")) << base;
    EXPECT_TRUE(base.ends_with("/")) << base;
    EXPECT_EQ(host_of(base).find_first_of(":/?#"), std::string::npos) << base;
  }
  EXPECT_NE(BASE_URLS[0], BASE_URLS[1]);
}

TEST(IsAllowedUrl, TableOfAddresses) {
  for (const std::string_view base_view : BASE_URLS) {
    const std::string base(base_view);
    const std::string host = host_of(base);
    std::string upper_host = host;
    // The cast to unsigned char keeps toupper defined for bytes above 0x7F.
    for (char& c : upper_host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
      std::string url;
      bool allowed;
    };
    // Allowed rows vary only the spelling of the same https origin: case, surrounding whitespace,
    // embedded tabs and newlines, user info, missing slashes, backslashes and encoded dots.
    // Rejected rows change the origin itself or try to hide another one through lookalike hosts,
    // user info, fragments, IP hosts, ports, schemes or relative references.
    const std::vector<Case> cases = {
        {base, true},
        {base + "stable/manifest.json", true},
        {base + "releases/KorvalixSetup.exe?x=1&y=2#frag", true},
        {"https://" + host, true},
        {"https://" + host + ":443/file", true},
        {"HTTPS://" + upper_host + "/file", true},
        {"  https://" + host + "/file\n", true},
        {"ht\ttps://" + host + "/fi\nle", true},
        {"https://user:secret@" + host + "/file", true},
        {"https:" + host + "/file", true},  // special schemes need no slashes
        {"https:\\\\" + host + "\\file", true},
        {"https://" + percent_encoded(host) + "/file", true},
        {"https://" + host + ".", false},  // a trailing dot names another domain
        {"https://" + host + ":8443/file", false},
        {"http://" + host + "/file", false},
        {"http://" + host + ":443/file", false},
        {"wss://" + host + "/file", false},
        {"https://sub." + host + "/file", false},
        {"https://evil" + host + "/file", false},
        {"https://" + host + ".evil.example/file", false},
        {"https://evil.example/" + host, false},
        {"https://" + host + "@evil.example/file", false},
        {"https://evil.example#@" + host + "/", false},
        {"https://127.0.0.1/file", false},
        {"https://[::1]/file", false},
        {"https://" + host + ":99999/file", false},
        {"//" + host + "/file", false},
        {"/stable/manifest.json", false},
        {"", false},
        {"not a url", false},
    };
    // Every row is checked against each base URL in turn.
    for (const auto& c : cases) EXPECT_EQ(is_allowed_url(c.url), c.allowed) << c.url;
  }
}

// Mutated addresses: the parser never crashes, and an allowed one really has a server's origin.
TEST(IsAllowedUrl, MutatedAddresses) {
  // The fixed seed makes the 20000 mutants the same on every run.
  std::mt19937 rng(4242);
  const std::string pieces[] = {"%", "%2e", "%00", "[", "]", ":", "@", "/", "\\", ".", "xn--", "0x", "\xC3\xA7",
                                "\xEF\xBC\x8E", "\xFF", "\t", " ", "::", "1.2.3.4", "443", "#", "?"};
  const std::string seeds[] = {std::string(BASE_URLS[0]) + "stable/setup.json", "https://[::ffff:1.2.3.4]:443/",
                               "https://user:pw@" + host_of(std::string(BASE_URLS[1])) + ":443/a?b#c"};
  for (int i = 0; i < 20000; ++i) {
    std::string url = seeds[rng() % std::size(seeds)];
    // Applies one to three edits: insert a piece, erase 1 to 4 bytes, or overwrite one byte with
    // any value from 0 to 255.
    for (int e = 0, n = 1 + static_cast<int>(rng() % 3); e < n; ++e) {
      // pos may equal the size, which allows an insert at the end; erase and overwrite do nothing
      // there.
      const std::size_t pos = rng() % (url.size() + 1);
      switch (rng() % 3) {
        case 0: url.insert(pos, pieces[rng() % std::size(pieces)]); break;
        case 1: if (pos < url.size()) url.erase(pos, 1 + rng() % 4); break;
        default: if (pos < url.size()) url[pos] = static_cast<char>(rng() % 256); break;
      }
    }
    // Parsing runs before the allow check, so every mutant goes through the parser, not only the
    // allowed ones.
    const auto o = parse_url_origin(url);
    // Any allowed mutant must read as https on port 443 with a host equal to one of the first two
    // bases.
    if (!is_allowed_url(url)) continue;
    ASSERT_TRUE(o.has_value()) << url;
    EXPECT_EQ(o->scheme, "https") << url;
    EXPECT_EQ(o->effective_port(), 443) << url;
    const bool on_a_server = o->host == host_of(std::string(BASE_URLS[0])) || o->host == host_of(std::string(BASE_URLS[1]));
    EXPECT_TRUE(on_a_server) << url;
  }
}

// What a request is sent to, for inputs where readers part ways: backslashes, user info, dot
// segments, characters that need encoding, fragments, and references relative to a base.
TEST(ParseUrl, RequestAddressTable) {
  struct Case {
    const char* input;
    const char* base;      // nullptr: absolute
    const char* expected;  // nullptr: does not parse (or is no special scheme with a host)
  };
  // Expected values show user info and fragments are never in the request address, backslashes act
  // as slashes in special schemes, and dot segments, including encoded ones, are resolved.
  const Case cases[] = {
      {"https://dl1.korvalix.example\\@evil.example/x", nullptr, "https://dl1.korvalix.example/@evil.example/x"},
      {"https://user:pw@h/p?q#f", nullptr, "https://h/p?q"},
      {"https://a@b@c/", nullptr, "https://c/"},
      {"https://a:b:c@d/", nullptr, "https://d/"},
      {"https://h/a/./b/../c", nullptr, "https://h/a/c"},
      {"https://h/%2e%2E/x", nullptr, "https://h/x"},
      {"https://h/a/%2e%2e?x", nullptr, "https://h/?x"},
      {"https://h/a\\..\\b", nullptr, "https://h/b"},
      {"https://h/a/..", nullptr, "https://h/"},
      {"https://h/a/.", nullptr, "https://h/a/"},
      {"https://h/a b?c d'e\"<>`{}|^\\", nullptr, "https://h/a%20b?c%20d%27e%22%3C%3E`{}|^\\"},
      {"https://h/`{}^", nullptr, "https://h/%60%7B%7D%5E"},
      {"https://h/\u00e7?\u00e7#\u00e7", nullptr, "https://h/%C3%A7?%C3%A7"},
      {"https://h/x?a=\xFF", nullptr, "https://h/x?a=%EF%BF%BD"},
      {"https://h/%zz%", nullptr, "https://h/%zz%"},
      {"https://h/\t\nx", nullptr, "https://h/x"},
      {"  https://h/x  ", nullptr, "https://h/x"},
      {"https://H:443", nullptr, "https://h/"},
      {"https://h:8443/x", nullptr, "https://h:8443/x"},
      {"https://[::1]:8443/", nullptr, "https://[::1]:8443/"},
      {"https://0x7f.1/", nullptr, "https://127.0.0.1/"},
      {"https://%41.com/", nullptr, "https://a.com/"},
      {"https://h/x?#", nullptr, "https://h/x?"},
      {"https://h?q", nullptr, "https://h/?q"},
      {"https://h#f", nullptr, "https://h/"},
      {"https:h\\x\\y", nullptr, "https://h/x/y"},
      {"https:/h/x", nullptr, "https://h/x"},
      {"https:///h/x", nullptr, "https://h/x"},
      {"wss://h/", nullptr, "wss://h/"},
      {"ftp://x/y", nullptr, "ftp://x/y"},
      {"mailto:x", nullptr, nullptr},
      {"file:///etc", nullptr, nullptr},
      {"relative/path", nullptr, nullptr},
      {"c", "https://h/a/b?q", "https://h/a/c"},
      {"/c", "https://h/a/b?q", "https://h/c"},
      {"//o/c", "https://h/a/b?q", "https://o/c"},
      {"\\\\o\\c", "https://h/a/b?q", "https://o/c"},
      {"?z", "https://h/a/b?q", "https://h/a/b?z"},
      {"#f", "https://h/a/b?q", "https://h/a/b?q"},
      {"", "https://h/a/b?q", "https://h/a/b?q"},
      {"../../../c", "https://h/a/b?q", "https://h/c"},
      {".", "https://h/a/b", "https://h/a/"},
      {"..", "https://h/a/b", "https://h/"},
      {"https:c", "https://h/a/b?q", "https://h/a/c"},
      {"http:c", "https://h/a/b?q", "http://c/"},
      {"HTTPS://h", "https://o/", "https://h/"},
      {"//evil.example\\@h/x", "https://h/", "https://evil.example/@h/x"},
      {"mailto:x", "https://h/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<ParsedUrl> base;
    if (c.base != nullptr) {
      base = parse_url(c.base);
      ASSERT_TRUE(base.has_value());
    }
    // A null base pointer means the input is read as absolute.
    const auto url = parse_url(c.input, base ? &*base : nullptr);
    if (c.expected == nullptr) {
      // request_address(*url) is only evaluated on failure, when url holds a value.
      EXPECT_FALSE(url.has_value()) << request_address(*url);
    } else {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(request_address(*url), c.expected);
    }
  }
}

TEST(ParseUrl, UserInfoIsReadButNeverPartOfTheRequestAddress) {
  // The last @ separates the host, and the first : splits user from password, so the later : and @
  // are percent-encoded in the password and the space in the user.
  const auto url = parse_url("https://us er:p:w@x@h/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->username, "us%20er");
  EXPECT_EQ(url->password, "p%3Aw%40x");
  EXPECT_EQ(request_address(*url), "https://h/");
}

// curl's own reading of a URL.
struct CurlReading {
  std::string host;
  std::optional<std::string> port, user, password, fragment;
};
// Returns nothing if curl rejects the URL; the handle is freed on both paths.
std::optional<CurlReading> curl_reading(const std::string& url) {
  CURLU* u = curl_url();
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    curl_url_cleanup(u);
    return std::nullopt;
  }
  // A part curl cannot return becomes an empty optional; a returned part is copied and its curl
  // buffer freed.
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(u, which, &v, 0) != CURLUE_OK) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  };
  // Host falls back to an empty string when curl reports none, so it then differs from any parsed
  // host.
  CurlReading r{part(CURLUPART_HOST).value_or(""), part(CURLUPART_PORT), part(CURLUPART_USER),
                part(CURLUPART_PASSWORD), part(CURLUPART_FRAGMENT)};
  curl_url_cleanup(u);
  return r;
}

// Mutated addresses: the request address reads back to itself, keeps the rule's answer, and curl
// reads in it exactly the host and port the rule judged, with no credentials and no fragment.
TEST(ParseUrl, CurlReadsTheRequestAddressAsTheRuleDoes) {
  std::mt19937 rng(777);
  const std::string primary = host_of(std::string(BASE_URLS[0]));
  const std::string pieces[] = {"%", "%2e", "%00", "%5C", "%40", "[", "]", ":", "@", "/", "\\", ".", "..", "#", "?",
                                "\t", "\n", " ", "\x01", "\xC3\xA7", "\xEF\xBC\x8E", "evil.example", "443", "'"};
  // The seeds put a backslash-@ pair on both sides of the primary host, where readers disagree on
  // which host is meant.
  const std::string seeds[] = {std::string(BASE_URLS[0]) + "releases/Korvalix-Setup.exe?x=1",
                               "https://user:pw@" + primary + "\\@evil.example/a", "https://evil.example\\@" + primary + "/"};
  int allowed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string input = seeds[rng() % std::size(seeds)];
    for (int e = 0, n = 1 + static_cast<int>(rng() % 3); e < n; ++e) {
      const std::size_t pos = rng() % (input.size() + 1);
      // Each edit is an insert or an erase of 1 to 3 bytes, chosen with equal odds.
      if (rng() % 2 == 0)
        input.insert(pos, pieces[rng() % std::size(pieces)]);
      else if (pos < input.size())
        input.erase(pos, 1 + rng() % 3);
    }
    const auto url = parse_url(input);
    if (!url) continue;
    SCOPED_TRACE(input);
    const std::string address = request_address(*url);
    // The request address must parse again and give back the same address, so it is a fixed point.
    const auto again = parse_url(address);
    ASSERT_TRUE(again.has_value()) << address;
    EXPECT_EQ(request_address(*again), address);
    // Normalizing to the request address must not change the allow verdict.
    EXPECT_EQ(is_allowed_url(address), is_allowed_url(input)) << address;
    if (!is_allowed_url(input)) continue;
    ++allowed;
    const auto curl = curl_reading(address);
    ASSERT_TRUE(curl.has_value()) << address;
    EXPECT_EQ(curl->host, url->host) << address;
    // Ports are compared as strings, and a default port must be absent in both readings.
    EXPECT_EQ(curl->port, url->port ? std::optional<std::string>(std::to_string(*url->port)) : std::nullopt);
    EXPECT_FALSE(curl->user.has_value()) << address;
    EXPECT_FALSE(curl->password.has_value()) << address;
    EXPECT_FALSE(curl->fragment.has_value()) << address;
  }
  // At least 1000 allowed mutants are required, so the curl comparison is actually exercised.
  EXPECT_GT(allowed, 1000);
}

// Builds a 302 attempt whose visited list holds that many earlier hops on the first base; for
// example, 2 gives hop0 and hop1.
RedirectAttempt attempt(std::size_t visited, std::string next) {
  RedirectAttempt a;
  a.status = 302;
  a.next_url = std::move(next);
  for (std::size_t i = 0; i < visited; ++i) a.visited.push_back(std::string(BASE_URLS[0]) + "hop" + std::to_string(i));
  return a;
}

// Counts from 1 to MAX_REDIRECTS - 1 follow an allowed target; at MAX_REDIRECTS the error comes
// back even for an allowed target.
TEST(CdnRedirectPolicy, FollowsFourAllowedRedirectsAndFailsTheFifth) {
  const std::string allowed = std::string(BASE_URLS[1]) + "stable/manifest.json";
  for (std::size_t n = 1; n < MAX_REDIRECTS; ++n)
    EXPECT_EQ(cdn_redirect_policy(attempt(n, allowed)), RedirectAction(RedirectFollow{})) << n;
  EXPECT_EQ(cdn_redirect_policy(attempt(MAX_REDIRECTS, allowed)), too_many_redirects_error());
  // With too many hops the error wins over the off-server stop.
  EXPECT_EQ(cdn_redirect_policy(attempt(MAX_REDIRECTS + 3, "https://evil.example/")), too_many_redirects_error());
  EXPECT_EQ(MAX_REDIRECTS, 5u);
}

TEST(CdnRedirectPolicy, StopsAtAddressesOffTheServers) {
  EXPECT_EQ(cdn_redirect_policy(attempt(1, "https://evil.example/x")), RedirectAction(RedirectStop{}));
  EXPECT_EQ(cdn_redirect_policy(attempt(1, "http://" + host_of(std::string(BASE_URLS[0])) + "/x")), RedirectAction(RedirectStop{}));
  // An empty target stops below the limit instead of raising the error.
  EXPECT_EQ(cdn_redirect_policy(attempt(4, "")), RedirectAction(RedirectStop{}));
}

TEST(CdnRedirectPolicy, TooManyRedirectsMessage) {
  // The error carries this exact message text.
  EXPECT_EQ(too_many_redirects_error(), RedirectAction(RedirectError{"çok fazla yönlendirme"}));
}

TEST(Links, TermsAndPrivacyPages) {
  // Both pages are https on the web app host, and they fill the first two ALLOWED_LINKS entries in
  // this order.
  EXPECT_EQ(std::string(TERMS_PAGE_URL), "https://" + std::string(settings::web_app_host) + "/terms");
  EXPECT_EQ(std::string(PRIVACY_PAGE_URL), "https://" + std::string(settings::web_app_host) + "/privacy");
  EXPECT_EQ(ALLOWED_LINKS[0], TERMS_PAGE_URL);
  EXPECT_EQ(ALLOWED_LINKS[1], PRIVACY_PAGE_URL);
}

}  // namespace
}  // namespace korvalix
