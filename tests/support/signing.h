#pragma once
// Signs files with the demo key (tests/fixtures/keys/demo.key) through the minisign tool.
#include <filesystem>
#include <string>

namespace korvalix::test {

// Base64 of the whole minisign signature file of `file`, as a manifest carries it.
std::string demo_signature(const std::filesystem::path& file);

}  // namespace korvalix::test
