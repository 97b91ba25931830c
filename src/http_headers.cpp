#include "http_headers.h"

namespace korvalix {
namespace {

bool is_visible_header_text(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint64_t> content_length_value(std::optional<std::string_view> value) {
  if (!value || !is_visible_header_text(*value)) return std::nullopt;
  return parse_decimal_u64(*value);
}

std::optional<std::uint64_t> content_range_value(std::optional<std::string_view> value) {
  if (!value || !is_visible_header_text(*value)) return std::nullopt;
  std::string_view text = *value;
  if (std::size_t slash = text.rfind('/'); slash != std::string_view::npos)
    text = text.substr(slash + 1);
  return parse_decimal_u64(trim_blanks(text));
}

std::optional<std::uint64_t> content_length_size(const HttpResponse& response) {
  return content_length_value(response.header("Content-Length"));
}

std::optional<std::uint64_t> content_range_total(const HttpResponse& response) {
  return content_range_value(response.header("Content-Range"));
}

}  // namespace korvalix
