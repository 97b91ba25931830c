/*
 * Recognises the prefix at the start of a Windows path (verbatim, device, UNC or drive letter) and
 * cuts the path down to that prefix to form the drive text. next_component advances a position
 * shared by the parser's steps. windows_drive_text keeps exactly the prefix's bytes, and
 * drive_text uses this only where the separator is a backslash.
 */
#include "drive.h"

#include "base/unicode_text.h"
#include "state.h"

namespace korvalix {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The component at `pos` up to the next separator; the end position is stored in `pos`.
std::string_view next_component(std::string_view p, std::size_t& pos, bool backslash_only) {
  std::size_t start = pos;
  while (pos < p.size() && !(backslash_only ? p[pos] == '\\' : is_separator(p[pos]))) ++pos;
  return p.substr(start, pos - start);
}

}  // namespace

std::optional<WindowsPrefix> parse_windows_prefix(std::string_view p) {
  if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
    if (p.starts_with("\\\\?\\")) {
      std::size_t pos = 4;
      // For "\\?\UNC\srv\share\x" the server runs from byte 8 to 11 and the share from 12 to 17,
      // so the prefix covers the 17 bytes up to and including "share".
      if (p.size() >= 8 && ascii_iequals(p.substr(4, 3), "unc") && p[7] == '\\') {
        pos = 8;
        std::string_view server = next_component(p, pos, true);
        std::string_view share;
        if (pos < p.size()) {
          ++pos;
          share = next_component(p, pos, true);
        }
        return WindowsPrefix{WindowsPrefixKind::VerbatimUnc, pos, server, share};
      }
      // Only "\\?\C:" on its own or followed by a backslash is a verbatim disk. "\\?\C:x" falls
      // through to the plain verbatim form with the name "C:x".
      if (p.size() >= 6 && is_ascii_letter(p[4]) && p[5] == ':' && (p.size() == 6 || p[6] == '\\'))
        return WindowsPrefix{WindowsPrefixKind::VerbatimDisk, 6, p.substr(4, 1), {}};
      std::string_view name = next_component(p, pos, true);
      return WindowsPrefix{WindowsPrefixKind::Verbatim, pos, name, {}};
    }
    if (p.size() >= 4 && p[2] == '.' && is_separator(p[3])) {
      std::size_t pos = 4;
      std::string_view name = next_component(p, pos, false);
      return WindowsPrefix{WindowsPrefixKind::DeviceNs, pos, name, {}};
    }
    std::size_t pos = 2;
    std::string_view server = next_component(p, pos, false);
    // A UNC path needs both a non-empty server and a non-empty share. "\\server" and "\\server\"
    // give no prefix, so their drive text is the whole path.
    if (server.empty() || pos >= p.size()) return std::nullopt;
    ++pos;
    std::string_view share = next_component(p, pos, false);
    if (share.empty()) return std::nullopt;
    return WindowsPrefix{WindowsPrefixKind::Unc, pos, server, share};
  }
  if (p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == ':')
    return WindowsPrefix{WindowsPrefixKind::Disk, 2, p.substr(0, 1), {}};
  return std::nullopt;
}

std::string windows_drive_text(std::string_view folder) {
  if (auto prefix = parse_windows_prefix(folder)) return std::string(folder.substr(0, prefix->length));
  return std::string(folder);
}

std::string drive_text(const std::filesystem::path& folder) {
  if constexpr (std::filesystem::path::preferred_separator == '\\')
    return windows_drive_text(display_text(folder));
  else
    return display_text(folder);
}

}  // namespace korvalix
