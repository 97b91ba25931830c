/*
 * Builds the setup screen's state and turns it into JSON text written by hand. The `wire_text`
 * overloads map each enum value to a fixed name, and the `write_*` helpers append JSON values to
 * one growing string. `serialize_setup_state` and `serialize_folder_check` call those helpers in a
 * fixed key order and write null for each absent optional part. Native paths become UTF-8 text for
 * display by replacing what cannot be decoded, and text becomes a path by reading it as UTF-8.
 */
#include "state.h"

#include "base/unicode_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace korvalix {

// The one location fills both the default and the chosen option, so the options start out at the
// default.
SetupState initial_setup_state(const std::string& location) {
  SetupState s;
  s.defaultLocation = location;
  s.options.location = location;
  return s;
}

const char* wire_text(Screen s) {
  switch (s) {
    case Screen::welcome: return "welcome";
    case Screen::installing: return "installing";
    case Screen::done: return "done";
    case Screen::doneLaunching: return "doneLaunching";
    case Screen::installed: return "installed";
    case Screen::network: return "network";
    case Screen::disk: return "disk";
    case Screen::appRunning: return "appRunning";
    case Screen::uninstall: return "uninstall";
    case Screen::uninstalled: return "uninstalled";
    case Screen::storeInstalled: return "storeInstalled";
    case Screen::newerInstalled: return "newerInstalled";
    case Screen::signature: return "signature";
    case Screen::failed: return "failed";
  }
  // Reached only by a value that matches no named enumerator, such as an integer cast to `Screen`;
  // it is shown as the failure screen.
  return "failed";
}

const char* wire_text(Mode m) {
  switch (m) {
    case Mode::install: return "install";
    case Mode::update: return "update";
    case Mode::repair: return "repair";
    case Mode::uninstall: return "uninstall";
  }
  return "install";
}

const char* wire_text(Step s) {
  switch (s) {
    case Step::check: return "check";
    case Step::download: return "download";
    case Step::retireStore: return "retireStore";
    case Step::place: return "place";
    case Step::finish: return "finish";
  }
  return "check";
}

namespace {

#ifdef _WIN32
// Native paths are UTF-16 there; unpaired surrogates become U+FFFD.
std::string lossy_text(const std::wstring& w) { return decode_utf16_lossy(std::wstring_view(w)); }
#else
// Native paths are bytes; every invalid UTF-8 sequence becomes U+FFFD.
std::string lossy_text(const std::string& s) { return decode_utf8_lossy(s); }
#endif

void write_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (c < 0x20) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void write_uint(std::string& out, std::uint64_t v) {
  // Twenty-four characters hold the 20 digits of the largest 64-bit value, so `to_chars` cannot
  // run out of room here.
  std::array<char, 24> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out.append(buf.data(), r.ptr);
}

void write_opt_uint(std::string& out, const std::optional<std::uint64_t>& v) {
  if (v) {
    write_uint(out, *v);
  } else {
    out += "null";
  }
}

void write_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

// Shortest round-trip digits; plain notation for decimal exponents -5..15, else d.ddde±x.
void write_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The sign is written before the zero test, so -0.0 comes out as "-0.0".
  if (std::signbit(v)) out.push_back('-');
  v = std::fabs(v);
  if (v == 0.0) {
    out += "0.0";
    return;
  }
  std::array<char, 64> buf{};
  // Shortest round-trip scientific form. For 1234.5 this gives "1.2345e+03", from which the loop
  // below keeps the digits "12345" and the exponent parse yields 3.
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  const auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exp = 0;
  std::string_view etext = sci.substr(epos + 1);
  if (!etext.empty() && etext.front() == '+') etext.remove_prefix(1);
  std::from_chars(etext.data(), etext.data() + etext.size(), exp);

  // Plain notation. For exponent 3, int_len is 4: the digits "12345" give "1234.5", and the digits
  // "1" (1000) give "1000.0". For 0.015 (digits "15", exponent -2) the output is "0." plus one
  // zero plus "15", which is "0.015".
  if (exp >= -5 && exp <= 15) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    } else {
      const auto int_len = static_cast<std::size_t>(exp) + 1;
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        out.append(digits, 0, int_len);
        out.push_back('.');
        out.append(digits, int_len);
      }
    }
    return;
  }
  // Exponent notation for exponents outside -5..15. 1e20 gives "1e+20", 1.5e-7 gives "1.5e-7", and
  // the exponent has no leading zeros.
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  write_uint(out, static_cast<std::uint64_t>(exp < 0 ? -exp : exp));
}

void write_opt_string(std::string& out, const std::optional<std::string>& s) {
  if (s) {
    write_string(out, *s);
  } else {
    out += "null";
  }
}

}  // namespace

// For showing a path only: the replacement characters make the conversion lossy, so the text may
// not lead back to the same path.
std::string display_text(const std::filesystem::path& p) { return lossy_text(p.native()); }

// The bytes are taken as UTF-8 through `u8string`, whatever the platform's native encoding.
std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

SetupState clone_setup_state(const SetupState& s) { return s; }

// Keys are written in a fixed order. Each optional nested part is written either as an object or
// as null, never left out.
std::string serialize_setup_state(const SetupState& s) {
  std::string out;
  out.reserve(128);
  out += "{\"screen\":";
  write_string(out, wire_text(s.screen));
  out += ",\"mode\":";
  write_string(out, wire_text(s.mode));
  out += ",\"quick\":";
  write_bool(out, s.quick);
  out += ",\"busy\":";
  write_bool(out, s.busy);
  out += ",\"manifestVersion\":";
  write_opt_string(out, s.manifestVersion);
  out += ",\"installed\":";
  if (s.installed) {
    out += "{\"version\":";
    write_string(out, s.installed->version);
    out += ",\"location\":";
    write_string(out, s.installed->location);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"storePfn\":";
  write_opt_string(out, s.storePfn);
  out += ",\"sizes\":";
  if (s.sizes) {
    out += "{\"version\":";
    write_string(out, s.sizes->version);
    out += ",\"downloadBytes\":";
    write_uint(out, s.sizes->downloadBytes);
    out += ",\"installedBytes\":";
    write_uint(out, s.sizes->installedBytes);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"defaultLocation\":";
  write_string(out, s.defaultLocation);
  out += ",\"options\":{\"location\":";
  write_string(out, s.options.location);
  out += ",\"desktopShortcut\":";
  write_bool(out, s.options.desktopShortcut);
  out += ",\"startMenu\":";
  write_bool(out, s.options.startMenu);
  out += ",\"autoStart\":";
  write_bool(out, s.options.autoStart);
  out += ",\"launchAfter\":";
  write_bool(out, s.options.launchAfter);
  out += "},\"step\":";
  write_string(out, wire_text(s.step));
  out += ",\"progress\":";
  if (s.progress) {
    out += "{\"downloaded\":";
    write_uint(out, s.progress->downloaded);
    out += ",\"total\":";
    write_opt_uint(out, s.progress->total);
    out += ",\"bytesPerSec\":";
    // A speed that is NaN or infinite is written as null by `write_float`.
    write_float(out, s.progress->bytesPerSec);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"retryAtMs\":";
  write_opt_uint(out, s.retryAtMs);
  out += ",\"disk\":";
  if (s.disk) {
    out += "{\"drive\":";
    write_string(out, s.disk->drive);
    out += ",\"freeBytes\":";
    write_uint(out, s.disk->freeBytes);
    out += ",\"neededBytes\":";
    write_uint(out, s.disk->neededBytes);
    out += '}';
  } else {
    out += "null";
  }
  out += '}';
  return out;
}

// Free and total sizes that could not be found are written as null rather than 0.
std::string serialize_folder_check(const FolderCheck& c) {
  std::string out;
  out.reserve(96);
  out += "{\"path\":";
  write_string(out, c.path);
  out += ",\"writable\":";
  write_bool(out, c.writable);
  out += ",\"freeBytes\":";
  write_opt_uint(out, c.freeBytes);
  out += ",\"totalBytes\":";
  write_opt_uint(out, c.totalBytes);
  out += '}';
  return out;
}

}  // namespace korvalix
