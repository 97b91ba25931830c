// The installer's way through a user folder whose name is not ASCII (C:\Users\Gökhan\…): downloaded
// with a resume, renamed over an older copy, and its signature read, all through wide file names.
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>

#include "download.h"
#include "endpoints.h"
#include "http_client.h"
#include "https_server.h"
#include "net_fixture.h"
#include "signature.h"
#include "temp_dir.h"
#include "support/win_test.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;

// sodium_base64_ENCODED_LEN counts the terminating NUL as well, so the buffer is one byte longer
// than the text; base64 output never holds a NUL, so cutting at the first one leaves exactly the
// encoded characters.
std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

// The length is passed explicitly, so zero bytes inside keys, digests and signatures are kept
// rather than ending the string.
std::string bytes_of(const unsigned char* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// A key of the test's own, writing the same texts minisign writes (key file and signature file).
class Signer {
 public:
  // sodium_init must succeed before the key pair and random key id are made; every Signer gets its
  // own fresh key and id, so no two tests share one.
  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key_.data(), secret_key_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // PUBLIC_KEY's form: base64 of the two-line public-key file.
  std::string public_key() const {
    // The record is the two-letter tag, the 8-byte key id and the 32-byte public key (42 bytes) in
    // base64, and the outer base64 wraps the whole text.
    const std::string line = to_base64("Ed" + bytes_of(key_id_.data(), key_id_.size()) +
                                       bytes_of(public_key_.data(), public_key_.size()));
    return to_base64("untrusted comment: test key\n" + line + "\n");
  }

  // The manifest's form: base64 of the four-line signature file, prehashed ("ED") or legacy ("Ed").
  std::string sign(const std::string& content, bool prehashed) const {
    std::string message = content;
    if (prehashed) {
      // In the prehashed form the signed message is the 64-byte unkeyed BLAKE2b digest of the
      // content, not the content itself.
      unsigned char digest[crypto_generichash_BYTES_MAX];
      crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                         nullptr, 0);
      message = bytes_of(digest, sizeof digest);
    }
    const std::string signature = detached(message);
    const std::string trusted = "timestamp:1 file:Korvalix-Setup.exe";
    // The second signature covers the first signature followed by the trusted comment text, so
    // that comment is bound to the file's signature.
    const std::string global = detached(signature + trusted);
    // The tag, the 8-byte key id and the 64-byte signature make a 74-byte record.
    const std::string record = (prehashed ? "ED" : "Ed") + bytes_of(key_id_.data(), key_id_.size()) + signature;
    return to_base64("untrusted comment: signature\n" + to_base64(record) + "\ntrusted comment: " + trusted + "\n" +
                     to_base64(global) + "\n");
  }

 private:
  // The signature is always crypto_sign_BYTES (64) long and is made with the secret key alone.
  std::string detached(const std::string& message) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key_.data());
    return bytes_of(sig, sizeof sig);
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key_{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key_{};
  std::array<unsigned char, 8> key_id_{};
};

class WidePathTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so root must come before folder and folder
  // before installer, which are built from it.
  wintest::TempDir root{L"korvalix wide"};
  fs::path folder = root.path() / L"Users" / L"Gökhan" / L"AppData" / L"Local" / L"Temp" / L"Korvalix Kurulum ğüşıöç";
  fs::path installer = folder / L"Korvalix-Setup.exe";
  // At 300 KiB the content is three times the 100 KiB after which the resume test's fault drops
  // the connection, so the cut lands mid-body.
  std::string content = test::pattern_bytes(300 * 1024);
  Signer signer;

  // This creates the whole chain of wide-named folders, so later writes go into a folder that
  // already exists.
  void SetUp() override { fs::create_directories(folder); }
};

TEST_F(WidePathTest, SignatureReadsThroughTheWideName) {
  wintest::write_file(installer, content);
  // Both signature forms are checked against the same file on disk.
  for (const bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "prehashed" : "legacy");
    auto good = verify_signature(installer, signer.sign(content, prehashed), signer.public_key());
    // On failure the index of the error variant is printed, which shows which kind of error came
    // back.
    EXPECT_TRUE(good.has_value()) << (good ? 0 : good.error().index());
    // A valid signature by the same key over different bytes must give Mismatch, showing the file
    // was read and hashed rather than failing earlier.
    auto other = verify_signature(installer, signer.sign(content + "x", prehashed), signer.public_key());
    ASSERT_FALSE(other.has_value());
    EXPECT_TRUE(std::holds_alternative<verify_error::Mismatch>(other.error()));
  }
  // A name that is not there is a read failure, not a mismatch: the wide name is not lost on the way.
  auto missing = verify_signature(folder / L"Korvalix-Setup-ş.exe", signer.sign(content, true), signer.public_key());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(std::holds_alternative<verify_error::Io>(missing.error()));
}

TEST_F(WidePathTest, ResumedDownloadReplacesAnOlderInstallerAndVerifies) {
  test::HttpsServer server{test::server_hosts()};
  server.put("/releases/Korvalix-Setup.exe", content);
  HttpSettings settings = cdn_client_settings(cdn_redirect_policy);
  test::point_at(settings, server);
  const HttpClient client(std::move(settings));
  const std::string url = test::HttpsServer::base_url(test::primary_host()) + "releases/Korvalix-Setup.exe";

  // An older file is already at the target name, so the finished download has to replace it
  // instead of writing to a new name.
  wintest::write_file(installer, "an older installer that failed its check");
  // The server drops the connection after 100 KiB of the body.
  server.add_fault("/releases/Korvalix-Setup.exe", {.kind = test::Fault::Kind::DropAfter, .bytes = 100 * 1024});
  // cancelled is never set, so neither call is stopped early.
  std::atomic<bool> cancelled{false};
  const auto no_progress = [](std::optional<std::uint64_t>, std::uint64_t) {};
  auto broken = download_installer_blocking(client, url, installer, cancelled, no_progress);
  ASSERT_FALSE(broken.has_value());
  // The broken attempt must leave a non-empty partial file behind, since that is what the second
  // call resumes from.
  ASSERT_TRUE(fs::exists(partial_path(installer)));
  EXPECT_GT(fs::file_size(partial_path(installer)), 0u);

  auto resumed = download_installer_blocking(client, url, installer, cancelled, no_progress);
  ASSERT_TRUE(resumed.has_value()) << resumed.error().index();
  const auto gets = server.requests_for("/releases/Korvalix-Setup.exe");
  // Exactly two GETs: the first was cut off and the second asked for the rest with a Range header.
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_TRUE(gets[1].header("range").has_value());
  EXPECT_EQ(wintest::read_file(installer), content);
  // After success neither the partial file nor the address file is left next to the installer.
  EXPECT_FALSE(fs::exists(partial_path(installer)));
  EXPECT_FALSE(fs::exists(address_path(installer)));
  EXPECT_TRUE(verify_signature(installer, signer.sign(content, true), signer.public_key()).has_value());
}

}  // namespace
}  // namespace korvalix
