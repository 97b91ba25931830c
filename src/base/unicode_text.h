#pragma once
// Small Unicode helpers over UTF-8 text: decoding, white space, trimming, lower-casing.
#include <cstddef>
#include <string>
#include <string_view>

namespace korvalix {

// One decoded code point; an invalid or truncated sequence decodes as U+FFFD
// with length 1, so callers always make progress.
struct Utf8Char {
  char32_t code;
  std::size_t length;
};
Utf8Char decode_utf8(std::string_view text, std::size_t pos);

// Code point before `end` (end > 0); invalid bytes decode as U+FFFD, length 1.
Utf8Char decode_utf8_before(std::string_view text, std::size_t end);

void append_utf8(std::string& out, char32_t code);

// Bytes as UTF-8 text; every invalid sequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// UTF-16 units (wchar_t on Windows) as UTF-8 text; every unpaired surrogate becomes U+FFFD.
template <class Unit>
std::string decode_utf16_lossy(std::basic_string_view<Unit> units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = static_cast<char16_t>(units[i]);
    const char32_t next = i + 1 < units.size() ? static_cast<char16_t>(units[i + 1]) : 0;
    if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

// Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// White space removed at either end. Bytes that are not valid UTF-8 are never
// white space.
std::string_view trim_unicode_white_space(std::string_view text);
std::string_view trim_unicode_white_space_start(std::string_view text);
std::string_view trim_unicode_white_space_end(std::string_view text);

// Full Unicode default lower-casing (İ becomes "i" + U+0307, a final capital
// sigma becomes ς). Invalid UTF-8 bytes become U+FFFD.
std::string unicode_lower(std::string_view text);

// Equal texts when ASCII letters are compared without case; every other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace korvalix
