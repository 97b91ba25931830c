#pragma once
// Windows path prefixes and the "drive" text shown when a volume is short of space.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvalix {

enum class WindowsPrefixKind : std::uint8_t {
  Verbatim,      // \\?\name
  VerbatimUnc,   // \\?\UNC\server\share
  VerbatimDisk,  // \\?\C:
  DeviceNs,      // \\.\name
  Unc,           // \\server\share
  Disk,          // C:
};

struct WindowsPrefix {
  WindowsPrefixKind kind;
  std::size_t length;     // bytes of the path the prefix covers, as written
  std::string_view first;   // drive letter, server or name
  std::string_view second;  // share (UNC forms only)
};

// The prefix that starts a Windows path, if any. Verbatim forms need backslashes;
// the other forms accept "/" too.
std::optional<WindowsPrefix> parse_windows_prefix(std::string_view path);

// Drive text of a folder given as a Windows path (UTF-8): its prefix exactly as
// written, or the whole path when it has none.
std::string windows_drive_text(std::string_view folder);

// Drive text of a folder of this system: the Windows rule on Windows; on other
// systems paths have no prefix, so the whole path in display form.
std::string drive_text(const std::filesystem::path& folder);

}  // namespace korvalix
