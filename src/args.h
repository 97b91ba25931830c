#pragma once
// Command-line decision taken before any window exists, and the path rule behind "is the running
// program inside the install folder" used before an uninstall.
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace korvalix {

inline constexpr std::string_view UNINSTALL_FLAG = "--uninstall";
inline constexpr std::string_view FROM_TEMP_FLAG = "--from-temp";

// First argument is not "--uninstall".
struct NormalStart {
  bool operator==(const NormalStart&) const = default;
};

// "--uninstall" without an uninstaller switch. `from_temp`: this process is the
// copy that was restarted from the temporary folder.
struct UninstallStart {
  bool from_temp = false;
  bool operator==(const UninstallStart&) const = default;
};

// "--uninstall" followed by an NSIS uninstaller switch: `text` is everything after
// "--uninstall", trimmed at both ends, handed unchanged to the app's uninstaller.
struct UninstallPassThrough {
  std::string text;
  bool operator==(const UninstallPassThrough&) const = default;
};

using StartMode = std::variant<NormalStart, UninstallStart, UninstallPassThrough>;

// `command_line` is the whole raw command line (program path included) as UTF-8.
StartMode parse_start_mode(std::string_view command_line);

// The raw command line a program started with these arguments (program path first, UTF-8) gets
// on Windows: the program path in quotes, then each argument as CommandLineToArgvW reads it back,
// quoted when it is empty or holds white space or a quote. A Windows path holds no quote, so one
// in the program path is dropped: the path can never end early and let its rest read as arguments.
std::string windows_command_line(std::span<const std::string> argv);

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Is `program` (a Windows path) inside the folder `location` (a Windows path)?
// Both are lower-cased first; components are compared whole, "\" and "/" both
// separate, empty and "." components are skipped, the prefix (drive, UNC share,
// "\\?\" or "\\.\" form) must match exactly.
bool is_inside_folder_windows(std::string_view program, std::string_view location);

// The same rule for POSIX paths: "/" alone separates and there is no prefix; both
// sides are lower-cased as on Windows, so a folder differing only in case also
// counts (the worst outcome is one needless restart from the temporary folder).
bool is_inside_folder_posix(std::string_view program, std::string_view location);

}  // namespace korvalix
