// korvalix-bench-download URL DIR: one download of URL into DIR through the program's own client and
// download code (the download servers' client from the environment, resume files, progress). Prints
// the bytes and the outcome; the benchmark script measures time and memory around it.
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "download.h"
#include "http_client.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: korvalix-bench-download URL DIR\n", stderr);
    return 2;
  }
  auto client = korvalix::build_cdn_client();
  const std::filesystem::path installer = std::filesystem::path(argv[2]) / "Korvalix-Setup.exe";
  std::atomic<bool> cancelled{false};
  korvalix::SetupState state;
  int published = 0;
  korvalix::ProgressReporter reporter{{}, std::nullopt, &state, [&] { ++published; }};
  auto r = korvalix::download_installer_blocking(
      *client, argv[1], installer, cancelled,
      [&](std::optional<std::uint64_t> total, std::uint64_t downloaded) {
        korvalix::report_progress(reporter, total, downloaded);
      });
  if (!r) {
    std::fprintf(stderr, "download failed (kind %zu)\n", r.error().index());
    return 1;
  }
  std::printf("bytes=%llu publications=%d\n", static_cast<unsigned long long>(std::filesystem::file_size(installer)),
              published);
  return 0;
}
