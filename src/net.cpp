#include "net.h"

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/uidna.h>

#include "endpoints.h"
#include "manifest.h"

namespace korvalix {
namespace {

// Host parsing follows the WHATWG URL Standard for special schemes; only what decides the origin is
// parsed (path, query and fragment can never make an absolute address fail).

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Values are capped well above 2^32 so that long digit runs cannot overflow.
constexpr std::uint64_t kNumberCap = std::uint64_t{1} << 40;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char c : s) {
    const int d = hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    v = std::min(v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d), kNumberCap);
  }
  return v;
}

bool ends_in_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(v);
}

std::string serialize_ipv4(std::uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) +
         "." + std::to_string(a & 0xFF);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
          const unsigned n = static_cast<unsigned>(at(p) - '0');
          if (!v4)
            v4 = n;
          else if (*v4 == 0)
            return std::nullopt;
          else
            v4 = *v4 * 10 + n;
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    std::uint16_t v = a[i];
    do {
      hex.insert(hex.begin(), digits[v & 0xF]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

struct IdnaCloser {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// UTS #46 ToASCII with the URL Standard's options: CheckHyphens and VerifyDnsLength off, CheckBidi and
// CheckJoiners on, no STD3 rules, nontransitional.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    bool has_ace = false;
    for (auto label : split_dots(domain)) {
      if (label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
          label[3] == '-')
        has_ace = true;
    }
    if (!has_ace) {
      std::string out = domain;
      std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
      return out;
    }
  }
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UIDNA, IdnaCloser> idna(uidna_openUTS46(
      UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
      &err));
  if (U_FAILURE(err)) return std::nullopt;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t len = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    err = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    out.assign(static_cast<std::size_t>(len), '\0');
    len = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &info, &err);
  }
  if (U_FAILURE(err)) return std::nullopt;
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));
  if (out.empty()) return std::nullopt;
  return out;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x1F || c == 0x7F || c >= 0x80) return true;
  switch (c) {
    case ' ': case '#': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|': case '%':
      return true;
    default:
      return false;
  }
}

struct ParsedHost {
  HostKind kind;
  std::string text;
};

std::optional<ParsedHost> parse_host(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) return std::nullopt;
    auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a) return std::nullopt;
    return ParsedHost{HostKind::ipv6, serialize_ipv6(*a)};
  }
  const std::string domain = decode_utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (char c : *ascii)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return std::nullopt;
    return ParsedHost{HostKind::ipv4, serialize_ipv4(*v4)};
  }
  return ParsedHost{HostKind::domain, std::move(*ascii)};
}

}  // namespace

std::uint16_t UrlOrigin::effective_port() const {
  if (port) return *port;
  return default_port(scheme).value_or(0);
}

std::optional<UrlOrigin> parse_url_origin(std::string_view input) {
  // Surrounding C0 controls and spaces go, then every tab and newline.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string s;
  s.reserve(input.size());
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  if (s.empty() || !is_ascii_alpha(s[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < s.size() && (is_ascii_alpha(s[i]) || is_ascii_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    ++i;
  if (i == s.size() || s[i] != ':') return std::nullopt;
  UrlOrigin origin;
  origin.scheme = s.substr(0, i);
  std::transform(origin.scheme.begin(), origin.scheme.end(), origin.scheme.begin(), ascii_lower);
  const auto default_p = default_port(origin.scheme);
  if (!default_p) return std::nullopt;  // file and non-special schemes have no tuple origin

  std::string_view rest = std::string_view(s).substr(i + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  // Credentials end at the last "@"; they are not part of the origin.
  const std::size_t at = authority.rfind('@');
  const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);

  std::size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t k = 0; k < host_port.size(); ++k) {
    if (host_port[k] == '[') in_brackets = true;
    if (host_port[k] == ']') in_brackets = false;
    if (host_port[k] == ':' && !in_brackets) {
      colon = k;
      break;
    }
  }
  const std::string_view host_text = host_port.substr(0, colon);
  if (host_text.empty()) return std::nullopt;
  auto host = parse_host(host_text);
  if (!host) return std::nullopt;
  origin.host_kind = host->kind;
  origin.host = std::move(host->text);

  if (colon != std::string_view::npos) {
    const std::string_view digits = host_port.substr(colon + 1);
    std::uint32_t port = 0;
    for (char c : digits) {
      if (!is_ascii_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      if (port > 65535) return std::nullopt;
    }
    if (!digits.empty() && port != *default_p) origin.port = static_cast<std::uint16_t>(port);
  }
  return origin;
}

bool is_allowed_url(std::string_view url) {
  const auto origin = parse_url_origin(url);
  if (!origin || origin->scheme != "https") return false;
  for (const std::string_view base : BASE_URLS) {
    const auto b = parse_url_origin(base);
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
  return RedirectStop{};
}

}  // namespace korvalix
