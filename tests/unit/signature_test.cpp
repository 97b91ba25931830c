/*
 * Checks verify_signature against signatures made by the real minisign command-line tool, in both
 * its prehashed and legacy hashing modes. The SignatureTest fixture makes a private temporary
 * folder for each test, copies the demo secret key into it and writes a small sample file there.
 * Each test signs through sign, which runs minisign and returns the signature file's text, then
 * passes that text, base64-encoded, with the base64 of the public key file, to verify_signature.
 * expect_failure checks which VerifyError alternative a refusal carries. The helpers read, rewrite
 * and re-encode single lines of a signature file, so one field at a time can be damaged.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "endpoints.h"
#include "signature.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;
using verify_error::Format;
using verify_error::Io;
using verify_error::Mismatch;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::string base64(std::string_view bytes, int variant = sodium_base64_VARIANT_ORIGINAL) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  // sodium_base64_ENCODED_LEN counts the terminating NUL, and base64 text holds no other NUL, so
  // cutting at the first NUL leaves exactly the encoded characters.
  out.resize(out.find('\0'));
  return out;
}

std::string unbase64(std::string_view text) {
  // Decoding never yields more bytes than there are input characters, so this size is always
  // enough; len then trims it to what was decoded.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(len);
  return out;
}

std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::istringstream in(text);
  std::string out, l;
  // getline drops each '\n', and every line gets one back, so the result always ends in a newline,
  // even if the input did not.
  for (std::size_t i = 0; std::getline(in, l); ++i) out += (i == index ? line : l) + "\n";
  return out;
}

std::string line_of(const std::string& text, std::size_t index) {
  std::istringstream in(text);
  std::string l;
  for (std::size_t i = 0; i <= index; ++i) std::getline(in, l);
  return l;
}

// Signs with the real minisign tool in a folder of the test's own.
class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp stops this test before its body runs, so without minisign no test reaches
    // the tool.
    ASSERT_EQ(std::system("minisign -v >/dev/null 2>&1"), 0) << "minisign is not installed";
    // mkdtemp overwrites the XXXXXX in place, so it needs the string's writable buffer and leaves
    // the created folder's name in tmpl.
    std::string tmpl = (fs::temp_directory_path() / "korvalix-sig-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const fs::path keys = fs::path(KORVALIX_SOURCE_DIR) / "tests/fixtures/keys";
    fs::copy_file(keys / "demo.key", dir_ / "demo.key");
    // The key is passed as unpadded base64 of the whole public key file, both lines included, not
    // only its key line.
    demo_key_ = base64(read_text(keys / "demo.pub"), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    file_ = dir_ / "KorvalixSetup.exe";
    std::string content = "MZ";
    // The file is "MZ" followed by 5000 bytes of i * 7 cut to a char, 5002 bytes in all;
    // TamperingIsAMismatch relies on index 1234 being inside it.
    for (int i = 0; i < 5000; ++i) content += static_cast<char>(i * 7);
    write_text(file_, content);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The signature file minisign writes for `file_`.
  std::string sign(const fs::path& key, bool legacy, const std::string& trusted = "timestamp:1 file:KorvalixSetup.exe") {
    const fs::path sig = dir_ / "out.minisig";
    // echo feeds an empty line to minisign's standard input. -t sets the trusted comment and -l
    // picks the legacy mode. Every call writes over the same out.minisig.
    const std::string cmd = "echo | minisign -S -s '" + key.string() + "' -m '" + file_.string() + "' -x '" +
                            sig.string() + "' -t '" + trusted + "'" + (legacy ? " -l" : "") + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return read_text(sig);
  }

  std::expected<void, VerifyError> verify(const std::string& sig_file, const fs::path& file) {
    // The whole signature file, every line of it, is encoded as a single base64 text; this is the
    // form verify_signature takes.
    return verify_signature(file, base64(sig_file), demo_key_);
  }
  std::expected<void, VerifyError> verify(const std::string& sig_file) { return verify(sig_file, file_); }

  fs::path dir_, file_;
  std::string demo_key_;
};

template <class Kind>
void expect_failure(const std::expected<void, VerifyError>& r, const std::string& what) {
  ASSERT_FALSE(r.has_value()) << what;
  // When the kind is wrong, the variant index names the alternative that came back instead.
  EXPECT_TRUE(std::holds_alternative<Kind>(r.error())) << what << ": other failure kind, index " << r.error().index();
}

TEST_F(SignatureTest, BothModesVerify) {
  const std::string prehashed = sign(dir_ / "demo.key", false);
  const std::string legacy = sign(dir_ / "demo.key", true);
  // The second line decodes to a record whose first two bytes name the mode: "ED" for prehashed
  // and "Ed" for legacy.
  EXPECT_EQ(unbase64(line_of(prehashed, 1)).substr(0, 2), "ED");
  EXPECT_EQ(unbase64(line_of(legacy, 1)).substr(0, 2), "Ed");
  EXPECT_TRUE(verify(prehashed).has_value());
  EXPECT_TRUE(verify(legacy).has_value());
}

// Files bigger than one read, of an odd size, in both modes; a change in the last byte is seen.
TEST_F(SignatureTest, LargeFileReadInPieces) {
  // 3 MiB + 77 bytes is larger than a single read and not a multiple of it, so the last read is a
  // partial one.
  std::string content(3 * 1024 * 1024 + 77, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  write_text(file_, content);
  for (bool legacy : {false, true}) {
    const std::string sig = sign(dir_ / "demo.key", legacy);
    EXPECT_TRUE(verify(sig).has_value()) << "legacy " << legacy;
    std::string changed = content;
    changed.back() = static_cast<char>(changed.back() ^ 1);
    write_text(dir_ / "changed.exe", changed);
    expect_failure<Mismatch>(verify(sig, dir_ / "changed.exe"), "last byte changed");
    write_text(dir_ / "shorter.exe", content.substr(0, content.size() - 1));
    expect_failure<Mismatch>(verify(sig, dir_ / "shorter.exe"), "last byte missing");
  }
}

// A check given the cancel flag looks at it after every read: unset it changes nothing, set it ends
// the check in both modes before any verdict, a good signature included.
TEST_F(SignatureTest, CancelFlagEndsTheCheckAtTheNextRead) {
  std::string content(3 * 1024 * 1024 + 5, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 11);
  write_text(file_, content);
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string sig = base64(sign(dir_ / "demo.key", legacy));
    std::atomic<bool> cancelled{false};
    EXPECT_TRUE(verify_signature(file_, sig, demo_key_, {}, &cancelled).has_value());
    // Set once the legacy mode's buffer is there, that is after the file was opened and measured.
    auto cancel_then_allocate = [&](std::size_t n) {
      cancelled = true;
      return MessageBuffer(new unsigned char[n]);
    };
    if (legacy) {
      cancelled = false;
      expect_failure<verify_error::Cancelled>(verify_signature(file_, sig, demo_key_, cancel_then_allocate, &cancelled),
                                              "set before the first read");
    }
    cancelled = true;
    expect_failure<verify_error::Cancelled>(verify_signature(file_, sig, demo_key_, {}, &cancelled), "set before");
    // Texts that do not decode are refused before the file is opened, as without a flag.
    expect_failure<Format>(verify_signature(file_, "not base64!", demo_key_, {}, &cancelled), "bad text");
  }
}

// The legacy mode holds the file in one buffer of the measured size; the prehashed mode needs none.
TEST_F(SignatureTest, LegacyModeBuffer) {
  const std::string content = read_text(file_);
  const std::string legacy = sign(dir_ / "demo.key", true);
  const std::string prehashed = sign(dir_ / "demo.key", false);
  std::vector<std::size_t> asked;
  auto allocate = [&](std::size_t n) {
    asked.push_back(n);
    return MessageBuffer(new unsigned char[n]);
  };
  EXPECT_TRUE(verify_signature(file_, base64(legacy), demo_key_, allocate).has_value());
  // The legacy mode asks exactly once, for the file's measured size, here 5002.
  EXPECT_EQ(asked, std::vector<std::size_t>{content.size()});
  asked.clear();
  EXPECT_TRUE(verify_signature(file_, base64(prehashed), demo_key_, allocate).has_value());
  EXPECT_TRUE(asked.empty());

  // An empty MessageBuffer stands for a failed allocation: the legacy mode reports Io and the
  // prehashed mode never calls the allocator.
  auto no_memory = [](std::size_t) { return MessageBuffer(); };
  expect_failure<Io>(verify_signature(file_, base64(legacy), demo_key_, no_memory), "allocation failed");
  EXPECT_TRUE(verify_signature(file_, base64(prehashed), demo_key_, no_memory).has_value());
}

// The file changes size between its measurement and its reading (the allocation lies in between).
TEST_F(SignatureTest, LegacyModeFileChangingSize) {
  const std::string content = read_text(file_);
  const std::string sig = base64(sign(dir_ / "demo.key", true));
  auto resize_then_allocate = [&](const std::string& now) {
    // The file is rewritten inside the allocator, that is after it was measured and before it is
    // read; now is captured by value so each allocator writes its own text.
    return [&, now](std::size_t n) {
      write_text(file_, now);
      return MessageBuffer(new unsigned char[n]);
    };
  };
  // A file that grew past its measured size is refused as Io rather than checked.
  expect_failure<Io>(verify_signature(file_, sig, demo_key_, resize_then_allocate(content + "x")), "grew");
  // Shrunk to the signed bytes: what is read is what is checked.
  write_text(file_, content + "tail");
  // The file was measured as content + "tail" and is read as content, so fewer bytes than measured
  // are accepted and those bytes are the ones checked.
  EXPECT_TRUE(verify_signature(file_, sig, demo_key_, resize_then_allocate(content)).has_value());
  write_text(file_, content);
  expect_failure<Mismatch>(verify_signature(file_, sig, demo_key_, resize_then_allocate(content.substr(1))),
                           "shrunk below the signed bytes");
}

TEST_F(SignatureTest, LineEndingsWhitespaceAndExtraLines) {
  const std::string sig = sign(dir_ / "demo.key", false);
  std::string crlf;
  // Every '\n' becomes "\r\n" and nothing else changes, so only the line endings differ from sig.
  for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify(crlf).has_value());
  EXPECT_TRUE(verify_signature(file_, " \n\t" + base64(sig) + "\r\n ", demo_key_).has_value());
  EXPECT_TRUE(verify(sig + "a fifth line\n").has_value());
  // The first three lines alone, with no global signature line, are a Format error, not a
  // Mismatch.
  expect_failure<Format>(verify(line_of(sig, 0) + "\n" + line_of(sig, 1) + "\n" + line_of(sig, 2) + "\n"), "3 lines");
}

TEST_F(SignatureTest, TamperingIsAMismatch) {
  for (bool legacy : {false, true}) {
    const std::string sig = sign(dir_ / "demo.key", legacy);
    std::string content = read_text(file_);
    content[1234] = static_cast<char>(content[1234] ^ 1);
    write_text(dir_ / "changed.exe", content);
    expect_failure<Mismatch>(verify(sig, dir_ / "changed.exe"), "changed byte");

    std::string comment = line_of(sig, 2);
    // Toggling between 'e' and 'f' always changes the last character; the default trusted comment
    // ends in 'e', which becomes 'f'.
    comment.back() = comment.back() == 'e' ? 'f' : 'e';
    expect_failure<Mismatch>(verify(replace_line(sig, 2, comment)), "changed trusted comment");

    std::string global = unbase64(line_of(sig, 3));
    global[0] = static_cast<char>(global[0] ^ 0x80);
    expect_failure<Mismatch>(verify(replace_line(sig, 3, base64(global))), "changed global signature");

    // The hashing mode is part of what is signed: switching it breaks the signature.
    std::string record = unbase64(line_of(sig, 1));
    // Both letters name a known mode, so the record still parses and the check fails on the
    // signature itself.
    record[1] = legacy ? 'D' : 'd';
    expect_failure<Mismatch>(verify(replace_line(sig, 1, base64(record))), "other mode");
  }
}

TEST_F(SignatureTest, AnotherKey) {
  // -W makes a key without a password, and stdin from /dev/null keeps minisign from waiting on the
  // terminal.
  const std::string cmd = "minisign -G -W -p '" + (dir_ / "other.pub").string() + "' -s '" +
                          (dir_ / "other.key").string() + "' </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string sig = sign(dir_ / "other.key", false);
  expect_failure<Mismatch>(verify(sig), "other key");
  // Its own public key accepts it.
  EXPECT_TRUE(verify_signature(file_, base64(sig),
                               base64(read_text(dir_ / "other.pub"), sodium_base64_VARIANT_ORIGINAL_NO_PADDING))
                  .has_value());
  // The file is read before key ids are compared.
  expect_failure<Io>(verify(sig, dir_ / "missing.exe"), "missing file, other key");
}

TEST_F(SignatureTest, MissingFile) {
  const std::string sig = sign(dir_ / "demo.key", false);
  expect_failure<Io>(verify(sig, dir_ / "missing.exe"), "missing file");
  // A folder path fails as Io, the same as a missing file.
  expect_failure<Io>(verify(sig, dir_), "a folder");
  // With a bad text and a missing file the result is Format, so the text is decoded before the
  // file is opened.
  expect_failure<Format>(verify_signature(dir_ / "missing.exe", "not base64!", demo_key_), "missing file, bad text");
}

TEST_F(SignatureTest, MalformedSignatureTexts) {
  const std::string sig = sign(dir_ / "demo.key", false);
  std::string record = unbase64(line_of(sig, 1));
  std::string unknown_alg = record;
  unknown_alg[1] = 'X';
  std::string short_global = unbase64(line_of(sig, 3)).substr(0, 63);
  const std::string cases[] = {
      replace_line(sig, 2, "trusted comment:" + line_of(sig, 2).substr(17)),   // no blank after the colon
      replace_line(sig, 2, "Trusted comment: " + line_of(sig, 2).substr(17)),
      replace_line(sig, 1, base64(record.substr(0, 73))),
      replace_line(sig, 1, base64(record + "x")),
      replace_line(sig, 1, line_of(sig, 1) + "!"),
      replace_line(sig, 1, base64(unknown_alg)),
      replace_line(sig, 3, base64(short_global)),
      replace_line(sig, 3, ""),
      line_of(sig, 0),
      "",
  };
  for (const auto& c : cases) expect_failure<Format>(verify(c), c);

  expect_failure<Format>(verify_signature(file_, "not base64!", demo_key_), "not base64");
  std::string unpadded = base64(sig);
  while (unpadded.ends_with('=')) unpadded.pop_back();
  if (unpadded != base64(sig)) expect_failure<Format>(verify_signature(file_, unpadded, demo_key_), "no padding");
  // "\xFF\xFE" placed before the text makes the decoded signature file invalid UTF-8.
  expect_failure<Format>(verify_signature(file_, base64("\xFF\xFE" + sig), demo_key_), "not UTF-8");
  // "AAAA" decodes to three bytes, far too short to be a public key file.
  expect_failure<Format>(verify_signature(file_, base64(sig), "AAAA"), "bad public key");
}

// The built-in key is the build setting's; with the default setting (the demo key) the demo
// signature verifies through it.
TEST_F(SignatureTest, BuiltInKey) {
  const std::string demo_line = line_of(read_text(fs::path(KORVALIX_SOURCE_DIR) / "tests/fixtures/keys/demo.pub"), 1);
  // The built-in key is compared with the demo public key file's second line; any other build key
  // skips the test.
  if (settings::minisign_public_key != demo_line) GTEST_SKIP() << "built with another key";
  const std::string sig = sign(dir_ / "demo.key", false);
  EXPECT_TRUE(verify_signature(file_, base64(sig)).has_value());
  EXPECT_EQ(PUBLIC_KEY().find('='), std::string::npos);
  // PUBLIC_KEY is unpadded base64 of the whole public key file; one '=' restores its padding, and
  // the decoded second line is the key line.
  EXPECT_EQ(line_of(unbase64(PUBLIC_KEY() + "="), 1), demo_line);
}

}  // namespace
}  // namespace korvalix
