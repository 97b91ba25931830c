#include "args.h"

#include <optional>
#include <vector>

#include "base/unicode_text.h"
#include "drive.h"

namespace korvalix {
namespace {

bool starts_with_white_space(std::string_view text) {
  return !text.empty() && is_unicode_white_space(decode_utf8(text, 0).code);
}

// Splits at runs of white space; empty pieces are dropped.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    Utf8Char ch = decode_utf8(text, pos);
    if (is_unicode_white_space(ch.code)) {
      if (pos > start) parts.push_back(text.substr(start, pos - start));
      start = pos + ch.length;
    }
    pos += ch.length;
  }
  if (pos > start) parts.push_back(text.substr(start, pos - start));
  return parts;
}

bool needs_quotes(std::string_view arg) {
  if (arg.empty()) return true;
  for (std::size_t pos = 0; pos < arg.size();) {
    const Utf8Char ch = decode_utf8(arg, pos);
    if (ch.code == U'"' || is_unicode_white_space(ch.code)) return true;
    pos += ch.length;
  }
  return false;
}

// Backslashes are literal unless they come before a quote, where each counts double.
void append_quoted(std::string& line, std::string_view arg) {
  line += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, '\\');
  line += '"';
}

bool is_uninstaller_switch(std::string_view arg) {
  return arg == "/UPDATE" || arg == "/S" || arg == "/P" || arg.starts_with("_?=");
}

bool is_windows_separator(char c) { return c == '\\' || c == '/'; }

// The path's leading components: a canonical prefix component (kind and parts,
// so that "\\srv\share" and "//srv/share" compare equal but a verbatim form never
// equals a plain one), a root component when a separator starts the rest, then
// the named components without empty and "." ones.
std::vector<std::string> windows_components(std::string_view p) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  if (auto prefix = parse_windows_prefix(p)) {
    out.push_back(std::to_string(static_cast<int>(prefix->kind)) + ':' + std::string(prefix->first) +
                  '\\' + std::string(prefix->second));
    pos = prefix->length;
  }
  if (pos < p.size() && is_windows_separator(p[pos])) out.emplace_back("\\");
  while (pos < p.size()) {
    std::size_t end = pos;
    while (end < p.size() && !is_windows_separator(p[end])) ++end;
    std::string_view name = p.substr(pos, end - pos);
    if (!name.empty() && name != ".") out.emplace_back(name);
    pos = end + 1;
  }
  return out;
}

std::vector<std::string> posix_components(std::string_view p) {
  std::vector<std::string> out;
  if (p.starts_with('/')) out.emplace_back("/");
  std::size_t pos = 0;
  while (pos < p.size()) {
    std::size_t end = p.find('/', pos);
    if (end == std::string_view::npos) end = p.size();
    std::string_view name = p.substr(pos, end - pos);
    if (!name.empty() && name != ".") out.emplace_back(name);
    pos = end + 1;
  }
  return out;
}

bool leading_components(const std::vector<std::string>& whole,
                        const std::vector<std::string>& lead) {
  if (lead.size() > whole.size()) return false;
  for (std::size_t i = 0; i < lead.size(); ++i)
    if (whole[i] != lead[i]) return false;
  return true;
}

}  // namespace

StartMode parse_start_mode(std::string_view command_line) {
  std::string_view text = trim_unicode_white_space_start(command_line);

  // Skip the program path. Only a leading quote is special; nothing escapes.
  std::string_view rest;
  if (text.starts_with('"')) {
    std::size_t close = text.find('"', 1);
    rest = close == std::string_view::npos ? std::string_view{} : text.substr(close + 1);
  } else {
    std::size_t pos = 0;
    while (pos < text.size()) {
      Utf8Char ch = decode_utf8(text, pos);
      if (is_unicode_white_space(ch.code)) break;
      pos += ch.length;
    }
    rest = text.substr(pos);
  }

  std::string_view arguments = trim_unicode_white_space_start(rest);
  if (!arguments.starts_with(UNINSTALL_FLAG)) return NormalStart{};
  std::string_view after = arguments.substr(UNINSTALL_FLAG.size());
  if (!after.empty() && !starts_with_white_space(after)) return NormalStart{};

  std::string_view remainder = trim_unicode_white_space(after);
  std::vector<std::string_view> args = split_white_space(remainder);
  for (std::string_view arg : args)
    if (is_uninstaller_switch(arg)) return UninstallPassThrough{std::string(remainder)};
  bool from_temp = false;
  for (std::string_view arg : args)
    if (arg == FROM_TEMP_FLAG) from_temp = true;
  return UninstallStart{from_temp};
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = U'\uFFFD';
    }
    append_utf8(out, c);
  }
  return out;
}

std::string windows_command_line(std::span<const std::string> argv) {
  std::string line = "\"";
  if (!argv.empty()) {
    for (const char c : argv[0])
      if (c != '"') line += c;
  }
  line += '"';
  for (std::size_t i = 1; i < argv.size(); ++i) {
    line += ' ';
    if (needs_quotes(argv[i])) {
      append_quoted(line, argv[i]);
    } else {
      line += argv[i];
    }
  }
  return line;
}

bool is_inside_folder_windows(std::string_view program, std::string_view location) {
  return leading_components(windows_components(unicode_lower(program)),
                            windows_components(unicode_lower(location)));
}

bool is_inside_folder_posix(std::string_view program, std::string_view location) {
  return leading_components(posix_components(unicode_lower(program)),
                            posix_components(unicode_lower(location)));
}

}  // namespace korvalix
