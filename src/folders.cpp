#include "folders.h"

#include <fmt/format.h>
#include <sodium.h>

#include <system_error>
#include <thread>

#include "platform/os/os.h"
#include "unicode_text.h"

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

}  // namespace

std::optional<fs::path> nearest_existing_ancestor(const fs::path& path) {
  fs::path p = path;
  while (!p.empty()) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
    fs::path parent = p.parent_path();
    if (parent == p) break;  // a root that is not a directory
    p = std::move(parent);
  }
  return std::nullopt;
}

std::optional<DiskSpace> free_space(const Platform& platform, const fs::path& path) {
  const auto dir = nearest_existing_ancestor(path);
  if (!dir) return std::nullopt;
  return platform.free_space(*dir);
}

FolderCheck check_folder(const Platform& platform, const fs::path& target) {
  FolderCheck check;
  check.path = display_text(target);
  if (const auto dir = nearest_existing_ancestor(target)) {
    // A name nobody can plant a file or link under ahead of time; the creation is exclusive, so
    // whatever does sit there is left alone.
    const fs::path probe = *dir / fmt::format(".korvalix-setup-{}-{}.tmp", platform.process_id(), random_hex());
    check.writable = os::create_and_remove_new_file(probe);
  }
  if (const auto space = free_space(platform, target)) {
    check.freeBytes = space->available;
    check.totalBytes = space->total;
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
