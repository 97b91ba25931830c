#include "signing.h"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korvalix::test {

std::string demo_signature(const std::filesystem::path& file) {
  const std::string key = KORVALIX_TEST_SOURCE_DIR "/tests/fixtures/keys/demo.key";
  const std::string sig = file.string() + ".minisig";
  const std::string cmd = "minisign -S -s '" + key + "' -m '" + file.string() + "' -x '" + sig + "' </dev/null >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("minisign failed: " + cmd);
  std::ifstream in(sig, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(sig);
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

}  // namespace korvalix::test
