// korvalix-bench-signature FILE SIGNATURE-FILE PUBLIC-KEY-FILE: one check of FILE through the program's
// own signature code, with the two minisign files as the manifest and the build carry them (base64).
// Prints the outcome; the benchmark script measures time and memory around it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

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
  if (argc != 4) {
    std::fputs("usage: korvalix-bench-signature FILE SIGNATURE-FILE PUBLIC-KEY-FILE\n", stderr);
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const auto r = korvalix::verify_signature(argv[1], base64_of_file(argv[2], sodium_base64_VARIANT_ORIGINAL),
                                            base64_of_file(argv[3], sodium_base64_VARIANT_ORIGINAL_NO_PADDING));
  if (!r) {
    std::fprintf(stderr, "signature rejected (kind %zu)\n", r.error().index());
    return 1;
  }
  std::puts("signature ok");
  return 0;
}
