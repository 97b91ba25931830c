/*
 * Derives start-up choices from plain inputs. It picks the installer source from the program's
 * file name and the installer file name for that source, and it builds the download and default
 * install folders from the folders the caller passes in. detect_install_source trims and
 * lowercases the name, requires ".exe", drops a browser copy number and then matches a suffix. The
 * folder helpers only pick a base folder and join a fixed name to it.
 */
#include "decide.h"

#include "base/unicode_text.h"
#include "state.h"

namespace korvalix {
namespace {

// Empty text is not a number, so a bare "()" is not taken for a copy number.
bool is_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Drops one trailing copy number such as " (2)" that a browser adds to a repeated
// download.
std::string_view strip_copy_number(std::string_view stem) {
  if (!stem.ends_with(')')) return stem;
  std::size_t open = stem.rfind('(', stem.size() - 1);
  if (open == std::string_view::npos) return stem;
  // Takes the text between the last "(" and the final ")". For "setup_website (2)" that text is
  // "2", so the result is "setup_website" once the space before "(" is trimmed. "setup (v2)" is
  // returned unchanged.
  if (!is_ascii_digits(stem.substr(open + 1, stem.size() - 1 - (open + 1)))) return stem;
  return trim_unicode_white_space_end(stem.substr(0, open));
}

}  // namespace

InstallSource detect_install_source(const std::optional<std::string>& file_name) {
  if (!file_name) return InstallSource::Direct;
  // Trimmed and lowercased first, so " Setup_Discord.EXE" still matches ".exe" and then
  // "_discord".
  const std::string name = unicode_lower(trim_unicode_white_space(*file_name));
  if (name.size() < 4 || !std::string_view(name).ends_with(".exe")) return InstallSource::Direct;
  std::string_view stem = strip_copy_number(std::string_view(name).substr(0, name.size() - 4));
  if (stem.ends_with("_website")) return InstallSource::Website;
  if (stem.ends_with("_discord")) return InstallSource::Discord;
  return InstallSource::Direct;
}

std::string_view installer_file_name(InstallSource source) {
  switch (source) {
    case InstallSource::Website:
      return "Korvalix-Setup_website.exe";
    case InstallSource::Discord:
      return "Korvalix-Setup_discord.exe";
    case InstallSource::Direct:
      break;
  }
  return "Korvalix-Setup.exe";
}

std::optional<std::string> program_file_name(const std::optional<std::filesystem::path>& exe) {
  if (!exe) return std::nullopt;
  std::filesystem::path name = exe->filename();
  if (name.empty()) return std::nullopt;
  return display_text(name);
}

std::filesystem::path download_dir_for(const std::filesystem::path& temp_dir) {
  return temp_dir / std::filesystem::path(DOWNLOAD_FOLDER_NAME);
}

std::filesystem::path local_app_data_dir(const std::optional<std::filesystem::path>& known_folder,
                                         const std::optional<std::filesystem::path>& localappdata_env,
                                         const std::filesystem::path& temp_dir) {
  // A known folder is used as given. Only the environment value is checked for being empty.
  if (known_folder) return *known_folder;
  // An empty value would make the default install folder relative to the working
  // folder; treat it as unset.
  if (localappdata_env && !localappdata_env->empty()) return *localappdata_env;
  return temp_dir;
}

std::filesystem::path default_install_dir_for(
    const std::optional<std::filesystem::path>& known_folder,
    const std::optional<std::filesystem::path>& localappdata_env, const std::filesystem::path& temp_dir) {
  return local_app_data_dir(known_folder, localappdata_env, temp_dir) /
         std::filesystem::path(INSTALL_FOLDER_NAME);
}

}  // namespace korvalix
