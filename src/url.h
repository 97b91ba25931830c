#pragma once
// The program's one reading of a web address: the WHATWG URL Standard's basic parser for the
// special schemes that have a host (http, https, ws, wss, ftp), and the serialisation that is handed
// to the HTTP library. The address rules judge an address by this parse, and the client requests
// exactly what this parse serialises to, so both always read the same address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalix {

enum class HostKind : std::uint8_t { domain, ipv4, ipv6 };

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  HostKind host_kind = HostKind::domain;
  // Serialised host: lower-case ASCII domain (international names in ASCII form), dotted IPv4
  // address, or bracketed IPv6 address ("[::1]").
  std::string host;
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::vector<std::string> path;      // segments, percent-encoded, dot segments resolved
  std::optional<std::string> query;   // percent-encoded, without the "?"
};

// Parses `input` (relative to `base` when given). Nothing when it does not parse, or when the
// result's scheme is not one of the special schemes with a host (file and every other scheme).
std::optional<ParsedUrl> parse_url(std::string_view input, const ParsedUrl* base = nullptr);

// scheme "://" host [":" port] path ["?" query]: the address without user name, password and
// fragment, in the standard's serialisation. What a request is sent to.
std::string request_address(const ParsedUrl& url);

std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace korvalix
