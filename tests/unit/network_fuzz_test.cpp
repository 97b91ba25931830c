// Bounded mutation runs over what the download servers send us: size headers, the two documents
// and the resume side file. Each run checks the properties a reader must keep on any input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/unicode_text.h"
#include "download.h"
#include "http_headers.h"
#include "manifest.h"
#include "net.h"
#include "temp_dir.h"

namespace korvalix {
namespace {

// Each of the three document tests mutates this many inputs. The resume test uses its own count of
// 500, since every one of its rounds writes a file.
constexpr int ROUNDS = 20000;

// Byte-level mutations: flip, insert, delete, duplicate a slice, splice a token.
std::string mutate(std::string s, std::mt19937_64& rng) {
  // Built once and shared by every call. Only the default branch of the switch splices these
  // tokens in.
  static const std::vector<std::string> tokens = {
      "/", "*", "+", "-", " ", "\t", "\"", "{", "}", "[", "]", ",", ":", "null", "1e3", "-0", "0.5", "\\u0000",
      "\xff", "\xc3\x28", "18446744073709551615", "18446744073709551616", "\"version\"", "\"url\"",
      "\"signature\"", "\"platforms\"", "\"windows-x86_64\"", "https://dl1.korvalix.example/", "\r\n"};
  // Each call applies between one and four mutations, so every input differs from its seed by at
  // least one edit.
  const int n = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < n; ++i) {
    // The position runs from 0 to size inclusive, so an insert can also append. For a 5-byte
    // string, pos is 0..5. Flip and erase take it modulo the size to stay on an existing byte.
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:
        if (!s.empty()) s[pos % s.size()] = static_cast<char>(rng() & 0xff);
        break;
      case 1: s.insert(pos, 1, static_cast<char>(rng() & 0xff)); break;
      case 2:
        // An erase count of 1 to 4 that runs past the end is clamped by std::string::erase, so
        // erasing near the tail just shortens the string.
        if (!s.empty()) s.erase(pos % s.size(), 1 + rng() % 4);
        break;
      case 3:
        if (!s.empty()) {
          const std::size_t a = rng() % s.size();
          // The slice starts at a random byte and substr clamps its length. The copy is inserted
          // at pos, which may fall before or after where it came from.
          s.insert(pos, s.substr(a, 1 + rng() % 8));
        }
        break;
      default: s.insert(pos, tokens[rng() % tokens.size()]); break;
    }
  }
  return s;
}

// True only when every byte is a tab or printable ASCII. An empty string passes, and the reference
// reading then rejects it.
bool visible_or_tab(std::string_view s) {
  for (unsigned char c : s)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return false;
  return true;
}

// Reference reading of an unsigned decimal: optional "+", digits only, at most 2^64-1.
std::optional<std::uint64_t> reference_decimal(std::string_view s) {
  // Only one '+' is stripped. "+" alone becomes empty and is rejected, and "++7" fails on the
  // second '+'.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // This refuses exactly the digit that would wrap. v*10+digit fits only if v <=
    // (UINT64_MAX-digit)/10, and the floor keeps the bound exact.
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

// Only spaces and tabs are trimmed, not CR or LF, so a spliced "\r\n" still makes the reference
// reading fail.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

TEST(NetworkFuzz, SizeHeadersAgreeWithAReferenceReading) {
  std::mt19937_64 rng(1);
  const std::vector<std::string> seeds = {"12345", "+7", "bytes 0-99/100", "bytes 5-9/*", "bytes */42", " 12 ",
                                          "bytes 1-2/3/4", "18446744073709551615"};
  for (int i = 0; i < ROUNDS; ++i) {
    const std::string v = mutate(seeds[rng() % seeds.size()], rng);
    const auto length = content_length_value(v);
    // Content-Length gets no trimming. The seed " 12 " must therefore come back empty, because the
    // reference stops at the first space.
    const auto expect_length = visible_or_tab(v) ? reference_decimal(v) : std::nullopt;
    ASSERT_EQ(length, expect_length) << "Content-Length: [" << v << "]";

    std::string_view tail = v;
    if (auto slash = tail.rfind('/'); slash != std::string_view::npos) tail = tail.substr(slash + 1);
    const auto total = content_range_value(v);
    const auto expect_total = visible_or_tab(v) ? reference_decimal(trim_blanks(tail)) : std::nullopt;
    ASSERT_EQ(total, expect_total) << "Content-Range: [" << v << "]";
  }
}

TEST(NetworkFuzz, AcceptedManifestsAlwaysHoldTheirPromises) {
  std::mt19937_64 rng(2);
  const std::vector<std::string> seeds = {
      R"({"version":"1.4.0","platforms":{"windows-x86_64":{"signature":"c2ln","url":"https://dl1.korvalix.example/a.exe"}}})",
      R"(["1.4.0",[["c2ln","https://dl2.korvalix.example/b.exe"]]])",
      R"({"platforms":{"linux":{},"windows-x86_64":["  c2ln\n","https://dl1.korvalix.example:443/x?y#z"]},"version":" 2.0.1 ","extra":[1,2]})",
  };
  int accepted = 0;
  for (int i = 0; i < ROUNDS; ++i) {
    const std::string body = mutate(seeds[rng() % seeds.size()], rng);
    auto m = accept_manifest_text(body);
    // Rejected bodies prove nothing here. Only bodies that are accepted must meet the checks
    // below.
    if (!m) continue;
    ++accepted;
    ASSERT_TRUE(parse_version(m->version)) << body;
    ASSERT_FALSE(m->signature.empty()) << body;
    ASSERT_EQ(trim_unicode_white_space(m->signature), m->signature) << body;
    ASSERT_TRUE(is_allowed_url(m->url)) << body;
  }
  EXPECT_GT(accepted, 0);  // the mutations must leave some documents valid, or the run proves little
}

TEST(NetworkFuzz, SizesAreOnlyTakenForTheManifestsVersion) {
  std::mt19937_64 rng(3);
  const std::vector<std::string> seeds = {R"({"version":"1.4.0","downloadBytes":100,"installedBytes":200})",
                                          R"(["1.4.0",100,200])"};
  for (int i = 0; i < ROUNDS; ++i) {
    const std::string body = mutate(seeds[rng() % seeds.size()], rng);
    // Sizes are asked for version "1.4.0". Any accepted result must carry that version, however
    // the body's own version was mutated.
    auto sizes = accept_setup_info_text(body, "1.4.0");
    if (sizes) {
      ASSERT_EQ(sizes->version, "1.4.0") << body;
    }
  }
}

TEST(NetworkFuzz, ResumeOffsetIsThePartialSizeOnlyForTheExactAddress) {
  std::mt19937_64 rng(4);
  test::TempDir dir;
  const auto installer = dir / "Korvalix-Setup.exe";
  const std::string url = "https://dl1.korvalix.example/releases/Korvalix-Setup.exe";
  // The 777-byte partial file is written once. Each round only rewrites the address side file
  // beside it.
  test::spit(partial_path(installer), std::string(777, 'p'));
  for (int i = 0; i < 500; ++i) {
    const std::string text = mutate(url, rng);
    test::spit(address_path(installer), text);
    const auto offset = resume_offset(url, partial_path(installer), address_path(installer));
    // The offset is the partial size only when the text, trimmed of Unicode white space, equals
    // the address and lossy UTF-8 decoding leaves it unchanged. Anything else must restart from
    // zero.
    const bool same = trim_unicode_white_space(text) == url && decode_utf8_lossy(text) == text;
    ASSERT_EQ(offset, same ? 777u : 0u) << "[" << text << "]";
  }
}

}  // namespace
}  // namespace korvalix
