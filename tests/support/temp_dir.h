#pragma once
// A temporary folder of its own for one test, removed with everything in it afterwards.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace korvalix::test {

class TempDir {
 public:
  TempDir() {
    // A name nobody else has taken: create_directory reports whether it made the folder itself.
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = base / ("korvalix-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) {
        path_ = std::move(candidate);
        return;
      }
    }
    throw std::runtime_error("no temporary folder");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

#ifndef _WIN32
// `count` folders named `name`, each inside the one before, below `base`; made one level at a
// time, so the whole may be longer than one path the system takes. The deepest, or none.
inline std::optional<std::filesystem::path> make_nested_folders(const std::filesystem::path& base,
                                                                const std::string& name, int count) {
  int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string deepest = base.native();
  for (int i = 0; fd >= 0 && i < count; ++i) {
    const int next = ::mkdirat(fd, name.c_str(), 0700) == 0 ? ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(fd);
    fd = next;
    (deepest += '/') += name;
  }
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return std::filesystem::path(deepest);
}
#endif

// Deterministic bytes that differ at every offset of a small window, so a misplaced resume shows.
inline std::string pattern_bytes(std::size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return s;
}

}  // namespace korvalix::test
