#include "manifest.h"

#include <charconv>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/unicode_text.h"
#include "net.h"

namespace korvalix {
namespace {

using nlohmann::json;

// A key given twice inside an object is remembered in that object under the key prefixed with a 0xFF
// byte, which no key of the lossily decoded text can hold. nlohmann's own DOM parser would silently
// keep the last value; only the keys a record reads make a repeat an error, skipped ones may repeat.
constexpr char kRepeatMark = '\xFF';

// Builds the document like nlohmann's own DOM parser, marking repeated keys.
class StrictDomBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return put(json(nullptr)); }
  bool boolean(bool v) { return put(json(v)); }
  bool number_integer(number_integer_t v) { return put(json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(json(v)); }
  bool string(string_t& v) { return put(json(std::move(v))); }
  bool binary(binary_t&) {
    error_ = "beklenmeyen ikili değer";
    return false;
  }
  bool start_object(std::size_t) { return open(json::object()); }
  bool key(string_t& k) {
    json& object = *stack_.back();
    if (object.contains(k)) object[kRepeatMark + k] = nullptr;
    key_ = std::move(k);
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  json* place(json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    json& slot = top[key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(json v) {
    place(std::move(v));
    return true;
  }
  bool open(json v) {
    stack_.push_back(place(std::move(v)));
    return true;
  }

  json root_;
  std::vector<json*> stack_;
  std::string key_;
  std::string error_;
};

// A JSON number token: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > start;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// The JSON reader refuses a number beyond the range of a double anywhere in a document, also under
// a key that nothing reads. Each such number becomes 0.0 before reading: a fraction, which every
// field read here refuses just as it would the original number, while skipped keys stay skipped.
std::string tame_out_of_range_numbers(std::string text) {
  std::string out;
  std::size_t copied = 0;  // text before this is in `out` already (when anything was replaced)
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos) ++end;
    const std::string_view token(text.data() + i, end - i);
    double value = 0;
    if (is_json_number(token) &&
        std::from_chars(token.data(), token.data() + token.size(), value).ec == std::errc::result_out_of_range) {
      out.append(text, copied, i - copied);
      out += "0.0";
      copied = end;
    }
    i = end;
  }
  if (copied == 0) return text;
  out.append(text, copied, std::string::npos);
  return out;
}

// The code unit of the escape "\uXXXX" that starts at `at`, if one does.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    unit = unit * 16 + digit;
  }
  return unit;
}

// JSON lets a string escape a surrogate that has no partner; nlohmann refuses the whole document
// for one, even under a key that nothing reads. Each such escape becomes "\ufffd" (as long), so a
// skipped field stays skipped and a read one holds U+FFFD, as for an invalid UTF-8 sequence.
void replace_unpaired_surrogate_escapes(std::string& text) {
  const auto is_high = [](unsigned u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto is_low = [](unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; };
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      in_string = !in_string;
      continue;
    }
    if (!in_string || c != '\\') continue;
    const std::optional<unsigned> unit = escaped_unit(text, i);
    if (!unit) {
      ++i;  // another escape: its character is not a quote or the start of one
      continue;
    }
    if (is_high(*unit)) {
      const std::optional<unsigned> next = escaped_unit(text, i + 6);
      if (next && is_low(*next)) {
        i += 11;
        continue;
      }
    }
    if (is_high(*unit) || is_low(*unit)) text.replace(i, 6, "\\ufffd");
    i += 5;
  }
}

std::expected<json, std::string> parse_strict(std::string_view body) {
  std::string text = tame_out_of_range_numbers(decode_utf8_lossy(body));
  // A JSON text has no byte order mark; nlohmann would skip one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected("beklenmeyen bayt sırası işareti");
  // nlohmann ends its input at a NUL, so whatever follows one would go unread. No JSON text holds
  // one anywhere (inside a string it must be escaped).
  if (text.find('\0') != std::string::npos) return std::unexpected("beklenmeyen NUL karakteri");
  replace_unpaired_surrogate_escapes(text);
  StrictDomBuilder builder;
  if (!json::sax_parse(text, &builder, json::input_format_t::json, true, false)) {
    return std::unexpected(builder.error().empty() ? std::string("geçersiz JSON") : builder.error());
  }
  return std::move(builder.root());
}

// The fields of a record, in declaration order, from its object form (listed keys, others skipped)
// or its array form (exactly the fields).
std::expected<std::vector<const json*>, std::string> record_fields(const json& v, std::span<const char* const> keys,
                                                                   std::string_view what) {
  std::vector<const json*> out;
  if (v.is_object()) {
    for (const char* k : keys) {
      auto it = v.find(k);
      if (it == v.end()) return std::unexpected(std::string(what) + ": eksik anahtar \"" + k + "\"");
      if (v.contains(kRepeatMark + std::string(k)))
        return std::unexpected(std::string(what) + ": yinelenen anahtar \"" + k + "\"");
      out.push_back(&*it);
    }
    return out;
  }
  if (v.is_array()) {
    if (v.size() != keys.size()) {
      return std::unexpected(std::string(what) + ": " + std::to_string(keys.size()) + " öğe beklenirken " +
                             std::to_string(v.size()) + " öğe");
    }
    for (const json& e : v) out.push_back(&e);
    return out;
  }
  return std::unexpected(std::string(what) + ": nesne ya da dizi bekleniyordu");
}

std::expected<std::string, std::string> string_field(const json& v, std::string_view name) {
  if (!v.is_string()) return std::unexpected(std::string(name) + ": metin bekleniyordu");
  return v.get<std::string>();
}

std::expected<std::uint64_t, std::string> u64_field(const json& v, std::string_view name) {
  // Only non-negative integers the reader kept as unsigned; negatives, fractions and numbers
  // beyond 64 bits arrive as other number types.
  if (!v.is_number_unsigned()) return std::unexpected(std::string(name) + ": işaretsiz 64 bit tamsayı bekleniyordu");
  return v.get<std::uint64_t>();
}

std::expected<RawPlatform, std::string> read_platform(const json& v) {
  static constexpr const char* keys[] = {"signature", "url"};
  auto f = record_fields(v, keys, "windows-x86_64");
  if (!f) return std::unexpected(f.error());
  auto signature = string_field(*(*f)[0], "signature");
  if (!signature) return std::unexpected(signature.error());
  auto url = string_field(*(*f)[1], "url");
  if (!url) return std::unexpected(url.error());
  return RawPlatform{std::move(*signature), std::move(*url)};
}

std::expected<RawPlatforms, std::string> read_platforms(const json& v) {
  static constexpr const char* keys[] = {"windows-x86_64"};
  auto f = record_fields(v, keys, "platforms");
  if (!f) return std::unexpected(f.error());
  auto p = read_platform(*(*f)[0]);
  if (!p) return std::unexpected(p.error());
  return RawPlatforms{std::move(*p)};
}

std::optional<std::uint32_t> version_part(std::string_view p) {
  if (p.starts_with('+')) p.remove_prefix(1);
  if (p.empty()) return std::nullopt;
  for (char c : p)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
  if (ec != std::errc() || end != p.data() + p.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  text = trim_unicode_white_space(text);
  std::uint32_t parts[3];
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    if (count == 3) return std::nullopt;
    auto v = version_part(piece);
    if (!v) return std::nullopt;
    parts[count++] = *v;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (count != 3) return std::nullopt;
  return Version{parts[0], parts[1], parts[2]};
}

std::expected<RawManifest, std::string> read_raw_manifest(std::string_view body) {
  auto doc = parse_strict(body);
  if (!doc) return std::unexpected(doc.error());
  static constexpr const char* keys[] = {"version", "platforms"};
  auto f = record_fields(*doc, keys, "manifest");
  if (!f) return std::unexpected(f.error());
  auto version = string_field(*(*f)[0], "version");
  if (!version) return std::unexpected(version.error());
  auto platforms = read_platforms(*(*f)[1]);
  if (!platforms) return std::unexpected(platforms.error());
  return RawManifest{std::move(*version), std::move(*platforms)};
}

std::expected<SetupInfo, std::string> read_setup_info(std::string_view body) {
  auto doc = parse_strict(body);
  if (!doc) return std::unexpected(doc.error());
  static constexpr const char* keys[] = {"version", "downloadBytes", "installedBytes"};
  auto f = record_fields(*doc, keys, "setup");
  if (!f) return std::unexpected(f.error());
  auto version = string_field(*(*f)[0], "version");
  if (!version) return std::unexpected(version.error());
  auto download = u64_field(*(*f)[1], "downloadBytes");
  if (!download) return std::unexpected(download.error());
  auto installed = u64_field(*(*f)[2], "installedBytes");
  if (!installed) return std::unexpected(installed.error());
  return SetupInfo{std::move(*version), *download, *installed};
}

std::expected<Manifest, ManifestRejection> validate_manifest(const RawManifest& raw) {
  if (!parse_version(raw.version)) return std::unexpected(ManifestInvalid{"sürüm ayrıştırılamadı: " + raw.version});
  const std::string_view signature = trim_unicode_white_space(raw.platforms.windows_x86_64.signature);
  if (signature.empty()) return std::unexpected(ManifestInvalid{"imza boş"});
  if (!is_allowed_url(raw.platforms.windows_x86_64.url)) return std::unexpected(ManifestNotAllowed{});
  return Manifest{raw.version, raw.platforms.windows_x86_64.url, std::string(signature)};
}

std::expected<Manifest, ManifestRejection> accept_manifest_text(std::string_view body) {
  auto raw = read_raw_manifest(body);
  if (!raw) return std::unexpected(ManifestInvalid{raw.error()});
  return validate_manifest(*raw);
}

std::optional<SetupInfo> accept_setup_info_text(std::string_view body, std::string_view manifest_version) {
  auto info = read_setup_info(body);
  if (!info || info->version != manifest_version) return std::nullopt;
  return std::move(*info);
}

}  // namespace korvalix
