// The HTTP client's trust on Schannel: a CA folder (SSL_CERT_DIR), which Schannel cannot read itself,
// and the production path, the user's root certificate store with no CA file at all.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "http_client.h"
#include "https_server.h"
#include "net_fixture.h"
#include "support/win_test.h"

namespace korvalix {
namespace {

namespace fs = std::filesystem;
using test::HttpsServer;

class Trust : public ::testing::Test {
 protected:
  void SetUp() override { server.put("/f", "trusted"); }

  // The download servers' client reaching the test server, trusting only what `trust` sets.
  std::expected<HttpResponse, HttpError> get(const std::function<void(HttpSettings&)>& trust) {
    HttpSettings s = cdn_client_settings(nullptr);
    test::point_at(s, server);
    s.ca_file.reset();
    trust(s);
    HttpClient client(std::move(s));
    return client.send(HttpRequest{HttpsServer::base_url(test::primary_host()) + "f", false, {}}, ResponseHandler{});
  }

  HttpsServer server{test::server_hosts()};
  wintest::TempDir dir_{L"korvalix trust"};
};

TEST_F(Trust, CaFolderIsReadIntoTheStackThatCannotReadFolders) {
  const fs::path certs = dir_ / L"certs";
  fs::create_directories(certs / L"sub");
  fs::copy_file(server.ca_file(), certs / L"korvalix-test-ca.pem");
  wintest::write_file(certs / L"README", "not a certificate");
  auto r = get([&](HttpSettings& s) { s.ca_dir = certs.string(); });
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->status, 200);

  // The folder is all the trust there is: without the CA in it, the server is refused.
  fs::rename(certs / L"korvalix-test-ca.pem", certs / L"sub" / L"korvalix-test-ca.pem");
  r = get([&](HttpSettings& s) { s.ca_dir = certs.string(); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, HttpError::Kind::Send);
}

// The test CA in this user's root certificate store for the test's length.
class RootStoreEntry {
 public:
  explicit RootStoreEntry(const fs::path& pem_file) {
    const std::string pem = wintest::read_file(pem_file).value_or("");
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) return;
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store_)
      CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING,
                                       &added_);
  }
  ~RootStoreEntry() {
    if (added_) CertDeleteCertificateFromStore(added_);  // frees the context too
    if (store_) CertCloseStore(store_, 0);
  }
  explicit operator bool() const { return added_ != nullptr; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT added_ = nullptr;
};

TEST_F(Trust, SystemRootsWithoutAnyCaFile) {
  // What a user's machine does: no SSL_CERT_FILE or SSL_CERT_DIR, Schannel's own check against the
  // root store. Wine's Schannel accepts the server without the CA in the store as well (it checks
  // neither the chain nor the host name there), so this run shows the path works, not the check.
  RootStoreEntry entry(server.ca_file());
  ASSERT_TRUE(entry) << "the test CA could not be added to the user's root store";
  auto r = get([](HttpSettings&) {});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->status, 200);
}

}  // namespace
}  // namespace korvalix
