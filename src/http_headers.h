#pragma once
// Sizes read from response headers: the Content-Length of the size probe and the
// total of a Content-Range.
#include <cstdint>
#include <optional>
#include <string_view>

#include "http_client.h"

namespace korvalix {

// Unsigned 64-bit decimal: an optional leading "+", then one or more digits and
// nothing else; none on overflow.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// Header value: only visible ASCII (0x20-0x7E) or tabs, then the number exactly
// as written (no trimming: a leading space gives none).
std::optional<std::uint64_t> content_length_value(std::optional<std::string_view> value);

// Header value: only visible ASCII or tabs; the text after the last "/" (all of it
// without a "/"), trimmed of spaces and tabs, as a number ("*" gives none).
std::optional<std::uint64_t> content_range_value(std::optional<std::string_view> value);

// The response's Content-Length as the size probe reads it.
std::optional<std::uint64_t> content_length_size(const HttpResponse& response);

// The total size named by the response's Content-Range.
std::optional<std::uint64_t> content_range_total(const HttpResponse& response);

}  // namespace korvalix
