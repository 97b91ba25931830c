/*
 * Parses URL text into a ParsedUrl for the five schemes that have a default port, and turns the
 * result back into a request address. parse_url trims the input, removes tabs and newlines,
 * decodes it as lossy UTF-8 and then walks a state machine over byte positions, using an optional
 * base URL for relative input. Host text goes through parse_host, which handles bracketed IPv6,
 * converts names to ASCII with ICU's UTS #46 API, rejects forbidden bytes and turns numeric names
 * into dotted IPv4. Path segments, query and userinfo are percent-encoded with nested byte sets.
 * Parsing stops at a fragment, and request_address joins scheme, host, port, path and query.
 */
#include "url.h"

#include <algorithm>
#include <array>
#include <memory>

#include <unicode/uidna.h>

#include "base/unicode_text.h"

namespace korvalix {

// is_special_with_host uses this list, so a scheme that gets nullopt here makes parse_url fail as
// soon as it reads the scheme's colon.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

namespace {

// --- hosts ---

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only a '%' followed by two hex digits is decoded; any other '%' stays as it is, so "a%41%zz"
// becomes "aA%zz".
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

// Always returns at least one part, keeping empty labels: "" gives {""} and "a..b." gives {"a",
// "", "b", ""}. Callers rely on this when they call back() without checking.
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

// "0x" or "0X" selects hex and any other leading '0' selects octal, so "0x1f" gives 31, "010"
// gives 8 and "08" fails. A bare "0x" parses as 0.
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
    // Clamping at each step keeps v at or below 2^40, so multiplying by 16 cannot wrap. A clamped
    // value is always too large for parse_ipv4 to accept.
    v = std::min(v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d), kNumberCap);
  }
  return v;
}

// One trailing empty label is ignored, so "example.com." checks "com" (false) and "foo.0x1f"
// checks "0x1f" (true). A lone "." leaves an empty last label, which is false.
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

// Fills eight 16-bit pieces. compress marks the piece where "::" stood, and the pieces after it
// are moved to the end once the loop finishes.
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
    // The colon that ends a piece is consumed further down, so a colon seen here is the second of
    // a "::". A second "::" fails.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits make up a piece. A fifth digit is left unread, and the checks below
    // then fail on it.
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    // A dot means the digits just read start an embedded dotted IPv4. The pointer rewinds over
    // them, and the IPv4 needs two free pieces, so it must start at piece 6 or earlier.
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
          // A number that starts with 0 cannot have more digits, so "01" fails, and each number
          // must stay at or below 255.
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
      // Leaving here skips the store below, which would otherwise overwrite the piece after the
      // IPv4 part.
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single trailing colon such as "1:" fails.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // For "::1", compress is 1 and piece ends at 2, so a single swap moves the 1 from index 1 to
  // index 7. Without "::", all eight pieces must be present.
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
  // best starts at 1, so a single zero piece is never compressed. The strict comparison keeps the
  // first of several equally long runs: 1:0:0:2:0:0:0:3 is written "[1:0:0:2::3]".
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
      // The previous piece already wrote its trailing colon, except at index 0, which needs both
      // colons.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    std::uint16_t v = a[i];
    // Writes lowercase hex with no leading zeros, and "0" for a zero piece.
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

// Deleter for the unique_ptr below, so uidna_close runs on every return path of domain_to_ascii.
struct IdnaCloser {
  void operator()(UIDNA* p) const { uidna_close(p); }
};

// UTS #46 ToASCII with the URL Standard's options: CheckHyphens and VerifyDnsLength off, CheckBidi and
// CheckJoiners on, no STD3 rules, nontransitional.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // ASCII names with no "xn--" label skip ICU and are only lowercased. Their bytes are still
  // checked against the forbidden set by parse_host.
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
  // The first guess is four bytes per input byte plus 64. On U_BUFFER_OVERFLOW_ERROR the call has
  // returned the length it needs, and the second call uses exactly that size.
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
  // These are the errors that the CheckHyphens and VerifyDnsLength options would report, together
  // with empty labels. Any other error flag rejects the name.
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~ignored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));
  // An input that maps to nothing, for example one made only of ignored code points, gives an
  // empty result and is rejected.
  if (out.empty()) return std::nullopt;
  return out;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // Any byte at or above 0x80 is forbidden because the text has already been through ToASCII, so
  // such a byte means non-ASCII text remained.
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


// --- percent-encode sets ---

bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
// Each set adds bytes to the one before it: query adds space, '"', '#', '<' and '>', special-query
// adds the apostrophe, path adds '?', '^', '`', '{' and '}', and userinfo adds more. Every set
// holds the controls and all bytes above 0x7E.
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
         c == '|';
}

// The input is valid UTF-8 by then, and every set holds all bytes above 0x7E, so encoding byte by
// byte is the standard's UTF-8 percent-encoding of each code point.
void percent_encode(std::string& out, unsigned char c, bool (*set)(unsigned char)) {
  // Hex digits are uppercase, so a space in a path becomes "%20" and byte 0xC3 becomes "%C3".
  static constexpr char digits[] = "0123456789ABCDEF";
  if (!set(c)) {
    out += static_cast<char>(c);
    return;
  }
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 0xF];
}

// Dot segments may be percent-encoded in either case, so "%2E" and ".%2e" also count.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

bool is_special_with_host(std::string_view scheme) { return default_port(scheme).has_value(); }

// Only the states that special schemes with a host can reach. Once the parser reaches the fragment
// state it stops.
enum class State : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  path_start,
  path,
  query,
  fragment,
};

}  // namespace

// base may be null, and then only absolute input parses. Every state that reads base is reached
// only when a base was given.
std::optional<ParsedUrl> parse_url(std::string_view raw, const ParsedUrl* base) {
  // Surrounding C0 controls and spaces go, then every tab and newline.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  // After lossy decoding the bytes are valid UTF-8, which the byte-by-byte percent_encode needs.
  const std::string input = decode_utf8_lossy(cleaned);

  constexpr int eof = -1;
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  // Positions outside the input read as eof. This lets the states below step p back by one so that
  // the loop's ++p reads the same code point again in the new state.
  auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : eof;
  };
  auto remaining_starts_with = [&](std::ptrdiff_t i, char c) { return at(i + 1) == static_cast<unsigned char>(c); };

  ParsedUrl url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  auto take_base_authority = [&] {
    url.username = base->username;
    url.password = base->password;
    url.host_kind = base->host_kind;
    url.host = base->host;
    url.port = base->port;
  };
  // Every scheme this parser keeps is special, so "\" is a path separator throughout.
  auto ends_authority = [](int c) { return c == eof || c == '/' || c == '?' || c == '#' || c == '\\'; };

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::scheme_start:
        if (c != eof && is_ascii_alpha(static_cast<char>(c))) {
          buffer += ascii_lower(static_cast<char>(c));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (c != eof && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) || c == '+' ||
                         c == '-' || c == '.')) {
          buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          if (!is_special_with_host(url.scheme)) return std::nullopt;
          // With a base of the same scheme, "http:foo" resolves against the base, while other
          // input needs "//" or is treated as one.
          if (base != nullptr && base->scheme == url.scheme) {
            state = State::special_relative_or_authority;
          } else {
            state = State::special_authority_slashes;
          }
        } else {
          buffer.clear();
          state = State::no_scheme;
          p = -1;  // start over from the first code point
        }
        break;

      case State::no_scheme:
        if (base == nullptr) return std::nullopt;
        state = State::relative;
        --p;
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::relative:
        url.scheme = base->scheme;
        if (c == '/' || c == '\\') {
          state = State::relative_slash;
        } else {
          take_base_authority();
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query = std::string();
            state = State::query;
          } else if (c == '#') {
            state = State::fragment;
          } else if (c != eof) {
            url.query.reset();
            // A relative path replaces the base's last segment: base path [a, b, c] with "d" gives
            // [a, b, d].
            if (!url.path.empty()) url.path.pop_back();
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (c == '/' || c == '\\') {
          state = State::special_authority_ignore_slashes;
        } else {
          take_base_authority();
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::special_authority_ignore_slashes;
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority:
        if (c == '@') {
          // After the first '@', the earlier '@' goes back into the userinfo as "%40". For
          // "a:b@c@host" the username is "a" and the password "b%40c", because the first ':'
          // switches the output to the password for good.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                           in_userinfo_set);
          }
          buffer.clear();
        } else if (ends_authority(c)) {
          // "user@" followed directly by the end of the authority has no host and fails.
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Rewinds to the first buffered byte, counting the loop's ++p, so the host state reads
          // the text after the last '@' again.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::host:
        // Colons inside brackets belong to an IPv6 address, so only a colon outside them starts a
        // port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer);
          if (!host) return std::nullopt;
          url.host_kind = host->kind;
          url.host = std::move(host->text);
          buffer.clear();
          state = State::port;
        } else if (ends_authority(c)) {
          --p;
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer);
          if (!host) return std::nullopt;
          url.host_kind = host->kind;
          url.host = std::move(host->text);
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::port:
        if (c != eof && is_ascii_digit(static_cast<char>(c))) {
          buffer += static_cast<char>(c);
        } else if (ends_authority(c)) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return std::nullopt;
            }
            // The scheme passed is_special_with_host when its colon was read, so default_port has
            // a value here.
            if (port == *default_port(url.scheme))
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::path_start;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::path_start:
        state = State::path;
        // Consumes at most one leading separator, so "//" right after the host gives an empty
        // first segment.
        if (c != '/' && c != '\\') --p;
        break;

      case State::path:
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const bool slash = c == '/' || c == '\\';
          // ".." removes the previous segment, and "." is dropped. If either ends the path, an
          // empty segment is added so the path ends in '/'. For "/a/b/../c" the path is [a, c];
          // for "/a/.." it is [""].
          if (is_double_dot(buffer)) {
            if (!url.path.empty()) url.path.pop_back();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            url.path.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query = std::string();
            state = State::query;
          } else if (c == '#') {
            state = State::fragment;
          }
        } else {
          percent_encode(buffer, static_cast<unsigned char>(c), in_path_set);
        }
        break;

      case State::query:
        if (c == eof || c == '#') {
          // The query is collected raw and encoded only at '#' or at the end, using the
          // special-query set, so an apostrophe becomes "%27".
          for (char b : buffer) percent_encode(*url.query, static_cast<unsigned char>(b), in_special_query_set);
          buffer.clear();
          if (c == '#') state = State::fragment;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::fragment:
        return url;  // everything before it is complete; a fragment is never part of a request
    }
    // This runs after eof has been handled, unless that state stepped p back to handle eof again
    // in a new state.
    if (p >= n) break;
  }
  return url;
}

std::string request_address(const ParsedUrl& url) {
  std::string out = url.scheme;
  out += "://";
  out += url.host;
  if (url.port) {
    out += ':';
    out += std::to_string(*url.port);
  }
  for (const auto& segment : url.path) {
    out += '/';
    out += segment;
  }
  if (url.query) {
    out += '?';
    out += *url.query;
  }
  return out;
}

}  // namespace korvalix
