// korvalix-bench-signature FILE SIGNATURE-FILE PUBLIC-KEY-FILE [CANCEL-AFTER-MS]: one check of FILE through
// the program's own signature code, with the two minisign files as the manifest and the build carry them
// (base64). Prints the outcome; the benchmark script measures time and memory around it. With
// CANCEL-AFTER-MS the check runs as the install job runs it, with the cancel flag, which is set that many
// milliseconds after the start; it prints how long the check went on after the flag was set.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include <sodium.h>

#include "signature.h"

namespace {

std::string base64_of_file(const char* path, int variant) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(out.find('\0'));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fputs("usage: korvalix-bench-signature FILE SIGNATURE-FILE PUBLIC-KEY-FILE [CANCEL-AFTER-MS]\n", stderr);
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const std::string signature = base64_of_file(argv[2], sodium_base64_VARIANT_ORIGINAL);
  const std::string key = base64_of_file(argv[3], sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  if (argc == 5) {
    using clock = std::chrono::steady_clock;
    std::atomic<bool> cancelled{false};
    auto check = std::async(std::launch::async,
                            [&] { return korvalix::verify_signature(argv[1], signature, key, {}, &cancelled); });
    const auto wait = std::chrono::milliseconds(std::atoi(argv[4]));
    if (check.wait_for(wait) == std::future_status::ready) {
      std::fputs("the check ended before the cancel\n", stderr);
      return 1;
    }
    const auto set = clock::now();
    cancelled = true;
    const auto r = check.get();
    const double after_ms = std::chrono::duration<double, std::milli>(clock::now() - set).count();
    const bool seen = !r && std::holds_alternative<korvalix::verify_error::Cancelled>(r.error());
    std::printf("%s %.1f\n", seen ? "cancelled" : "not-cancelled", after_ms);
    return seen ? 0 : 1;
  }
  const auto r = korvalix::verify_signature(argv[1], signature, key);
  if (!r) {
    std::fprintf(stderr, "signature rejected (kind %zu)\n", r.error().index());
    return 1;
  }
  std::puts("signature ok");
  return 0;
}
