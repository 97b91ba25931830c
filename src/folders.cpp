#include "folders.h"

#include <fmt/format.h>
#include <sodium.h>

#include <system_error>
#include <thread>

#include "base/unicode_text.h"
#include "drive.h"
#include "platform/files.h"

namespace korvalix {

namespace fs = std::filesystem;

namespace {

// 64 random bits from the system's generator, in hexadecimal.
std::string random_hex() {
  std::uint64_t bits = 0;
  if (sodium_init() < 0) return "0";  // no generator: the pid alone still names the probe
  randombytes_buf(&bits, sizeof bits);
  return fmt::format("{:016x}", bits);
}

template <class Char>
struct Steps {
  std::basic_string<Char> start;
  std::vector<std::basic_string<Char>> names;
};

// Splits what follows the first `prefix` units of `text` (a drive or share, Windows only).
template <class Char>
Steps<Char> split_steps(std::basic_string_view<Char> text, std::size_t prefix, bool windows, bool verbatim) {
  const auto separates = [&](Char c) { return c == Char('/') ? !verbatim : (windows && c == Char('\\')); };
  Steps<Char> steps;
  std::size_t pos = prefix;
  if (windows) {
    if (pos < text.size() && separates(text[pos])) ++pos;
  } else {
    while (pos < text.size() && separates(text[pos])) ++pos;
  }
  steps.start.assign(text.substr(0, pos));
  const bool dots = !verbatim;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && !separates(text[end])) ++end;
    const auto name = text.substr(pos, end - pos);
    pos = end + 1;
    if (name.empty() || (dots && name.size() == 1 && name[0] == Char('.'))) continue;
    if (windows && dots && name.size() == 2 && name[0] == Char('.') && name[1] == Char('.')) {
      const bool back_is_dots = !steps.names.empty() && steps.names.back().size() == 2 &&
                                steps.names.back()[0] == Char('.') && steps.names.back()[1] == Char('.');
      if (!steps.names.empty() && !back_is_dots) {
        steps.names.pop_back();
        continue;
      }
      if (!steps.start.empty()) continue;  // nothing above a root
    }
    steps.names.emplace_back(name);
  }
  return steps;
}

struct WindowsStart {
  std::size_t length = 0;  // bytes of the text
  bool verbatim = false;
};

// A leading pair of separators that is no share or device prefix names nothing the walk may
// enter: it all counts as the start, which then fails to open.
WindowsStart windows_start(std::string_view text) {
  const auto prefix = parse_windows_prefix(text);
  if (!prefix) {
    const auto sep = [](char c) { return c == '\\' || c == '/'; };
    if (text.size() >= 2 && sep(text[0]) && sep(text[1])) return {text.size(), false};
    return {};
  }
  const auto k = prefix->kind;
  return {prefix->length,
          k == WindowsPrefixKind::Verbatim || k == WindowsPrefixKind::VerbatimUnc || k == WindowsPrefixKind::VerbatimDisk};
}

PathSteps to_path_steps(Steps<char> steps) { return PathSteps{std::move(steps.start), std::move(steps.names)}; }

Steps<fs::path::value_type> native_steps(const fs::path& path) {
  using Char = fs::path::value_type;
  const std::basic_string_view<Char> text = path.native();
  if constexpr (fs::path::preferred_separator == '\\') {
    // The prefix is read from the text form; its length in native units is that of the same
    // text widened again (an unpaired surrogate and its replacement are one unit each).
    const std::string utf8 = display_text(path);
    const WindowsStart start = windows_start(utf8);
    const std::size_t units = path_from_text(utf8.substr(0, start.length)).native().size();
    return split_steps(text, units, true, start.verbatim);
  } else {
    return split_steps(text, 0, false, false);
  }
}

// The nearest existing folder of a path, open, and the part of the path that names it. Each step
// opens one name inside the folder the step before opened.
struct NearestFolder {
  OpenFolder folder;
  fs::path path;
};

std::optional<NearestFolder> open_nearest_folder(const fs::path& path) {
  const auto steps = native_steps(path);
  auto folder = open_existing_folder(fs::path(steps.start));
  if (!folder) return std::nullopt;
  std::size_t opened = 0;
  for (const auto& name : steps.names) {
    auto next = open_child_folder(*folder, fs::path(name));
    if (!next) break;
    folder = std::move(next);
    ++opened;
  }
  if (opened == 0 && steps.start.empty()) return std::nullopt;
  auto text = steps.start;
  for (std::size_t i = 0; i < opened; ++i) {
    if (i > 0) text += fs::path::preferred_separator;
    text += steps.names[i];
  }
  return NearestFolder{std::move(folder), fs::path(std::move(text))};
}

}  // namespace

PathSteps windows_path_steps(std::string_view path) {
  const WindowsStart start = windows_start(path);
  return to_path_steps(split_steps(path, start.length, true, start.verbatim));
}

PathSteps posix_path_steps(std::string_view path) { return to_path_steps(split_steps(path, 0, false, false)); }

std::optional<fs::path> nearest_existing_ancestor(const fs::path& path) {
  auto nearest = open_nearest_folder(path);
  if (!nearest) return std::nullopt;
  return std::move(nearest->path);
}

std::optional<DiskSpace> free_space(const Platform& platform, const fs::path& path) {
  const auto nearest = open_nearest_folder(path);
  if (!nearest) return std::nullopt;
  return platform.free_space(*nearest->folder, nearest->path);
}

FolderCheck check_folder(const Platform& platform, const fs::path& target) {
  FolderCheck check;
  check.path = display_text(target);
  if (const auto nearest = open_nearest_folder(target)) {
    // A name nobody can plant a file or link under ahead of time; the creation is exclusive, so
    // whatever does sit there is left alone. It is made and removed inside the folder opened
    // above, whatever a link on the way to it points at by then.
    const fs::path probe = fmt::format(".korvalix-setup-{}-{}.tmp", platform.process_id(), random_hex());
    check.writable = try_new_file(*nearest->folder, probe);
    if (const auto space = platform.free_space(*nearest->folder, nearest->path)) {
      check.freeBytes = space->available;
      check.totalBytes = space->total;
    }
  }
  return check;
}

fs::path chosen_install_folder(const fs::path& picked) {
  // The last component is the last name before any trailing separators; a root has none, so it
  // gets the folder name.
  fs::path named = picked;
  while (named.has_relative_path() && named.filename().empty()) named = named.parent_path();
  const fs::path last = named.has_relative_path() ? named.filename() : fs::path();
  if (!last.empty() && ascii_iequals(display_text(last), PRODUCT_FOLDER_NAME)) return picked;
  return picked / PRODUCT_FOLDER_NAME;
}

asio::awaitable<std::optional<FolderCheck>> choose_folder(AppHandle shell, std::shared_ptr<Platform> platform,
                                                          std::optional<std::string> current) {
  std::optional<fs::path> start;
  if (current) start = nearest_existing_ancestor(path_from_text(*current));

  // The dialog blocks its thread until the user answers; this task only waits for the answer.
  std::optional<fs::path> picked;
  auto init = [shell, start, &picked](auto handler) {
        std::thread([shell, start, &picked, h = std::move(handler)]() mutable {
          try {
            picked = shell->pick_folder(CHOOSE_FOLDER_TITLE, start);
          } catch (...) {
            picked.reset();  // a dialog that cannot be shown counts as cancelled
          }
          auto ex = asio::get_associated_executor(h);
          asio::post(ex, [h = std::move(h)]() mutable { std::move(h)(); });
        }).detach();
  };
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(std::move(init), asio::use_awaitable);
  if (!picked) co_return std::nullopt;
  const fs::path target = chosen_install_folder(*picked);
  co_return check_folder(*platform, target);
}

}  // namespace korvalix
