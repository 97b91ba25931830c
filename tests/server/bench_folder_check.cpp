// korvalix-bench-folder-check WORK-DIR N...: the program's folder check (check_folder over the real
// platform) of a path of N components, in milliseconds, best of 3, for a path whose components do
// not exist below WORK-DIR and for one through N existing nested folders. The reference column is
// the walk up from the path with one stat per parent (the folder check's earlier form), run up to
// 4000 components.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "folders.h"
#include "platform/os/os.h"
#include "platform/platform_impl.h"

namespace {
namespace fs = std::filesystem;

double best_ms(const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

fs::path components(fs::path base, int n, const char* name) {
  std::string text = base.native();
  for (int i = 0; i < n; ++i) (text += '/') += name;
  return fs::path(text);
}

// N nested folders named "d" below `base`, made one level at a time (deeper than one path may be).
bool make_tree(const fs::path& base, int n) {
  int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; fd >= 0 && i < n; ++i) {
    if (::mkdirat(fd, "d", 0700) != 0 && errno != EEXIST) break;
    const int next = ::openat(fd, "d", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::optional<fs::path> upward_walk(const fs::path& path) {
  fs::path p = path;
  while (!p.empty()) {
    std::error_code ec;
    if (fs::is_directory(p, ec)) return p;
    fs::path parent = p.parent_path();
    if (parent == p) break;
    p = std::move(parent);
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: korvalix-bench-folder-check WORK-DIR N...\n", stderr);
    return 2;
  }
  const fs::path work = argv[1];
  const auto platform = korvalix::make_platform();
  std::printf("folder check of a path of N components (best of 3, ms)\n");
  std::printf("%12s %16s %16s %22s\n", "components", "missing tail", "existing tree", "reference: walk up");
  for (int i = 2; i < argc; ++i) {
    const int n = std::atoi(argv[i]);
    const fs::path missing = components(work / "missing", n, "a");
    const double ms_missing = best_ms([&] { (void)korvalix::check_folder(*platform, missing); });
    const fs::path tree = work / ("tree-" + std::to_string(n));
    fs::create_directories(tree);
    if (!make_tree(tree, n)) {
      std::fprintf(stderr, "cannot make %d nested folders\n", n);
      return 1;
    }
    const fs::path existing = components(tree, n, "d") / "Korvalix";
    const auto check = korvalix::check_folder(*platform, existing);
    if (!check.writable) {
      std::fprintf(stderr, "the deepest folder was not found writable\n");
      return 1;
    }
    const double ms_existing = best_ms([&] { (void)korvalix::check_folder(*platform, existing); });
    korvalix::os::remove_tree(tree);
    char reference[32] = "not run";
    if (n <= 4000) std::snprintf(reference, sizeof reference, "%.1f", best_ms([&] { (void)upward_walk(missing); }));
    std::printf("%12d %16.1f %16.1f %22s\n", n, ms_missing, ms_existing, reference);
  }
  return 0;
}
