// The address rules where international host names need the icu.dll that Windows ships from 10 1903
// on. Without it (Windows 10 1809, LTSC 2019, Server 2019; Wine has none either) such an address is
// refused and the program goes on; with it the name is converted as anywhere else.
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <variant>

#include "endpoints.h"
#include "net.h"
#include "runtime_bootstrap.h"

namespace korvalix {
namespace {

bool system_has_icu() {
  const HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (icu) FreeLibrary(icu);
  return icu != nullptr;
}

TEST(AddressRules, InternationalHostsAreConvertedWithTheSystemsIcuAndRefusedWithoutIt) {
  const bool icu = system_has_icu();
  if (!icu) std::printf("no icu.dll in System32: international host names are refused\n");
  const std::string base = std::string(BASE_URLS[0]);
  const char* const addresses[] = {
      "https://xn--bcher-kva.example/setup.exe",
      "https://XN--BCHER-KVA.example/setup.exe",
      "https://b\xC3\xBC" "cher.example/setup.exe",  // bücher
  };
  for (const char* address : addresses) {
    const auto origin = parse_url_origin(address);
    if (icu) {
      ASSERT_TRUE(origin) << address;
      EXPECT_EQ(origin->host, "xn--bcher-kva.example") << address;
    } else {
      EXPECT_FALSE(origin) << address;
    }
    EXPECT_FALSE(is_allowed_url(address)) << address;
    const RedirectAttempt redirect{302, address, {base + "stable/Korvalix-Setup-1.4.0.exe"}};
    EXPECT_TRUE(std::holds_alternative<RedirectStop>(cdn_redirect_policy(redirect))) << address;
    EXPECT_TRUE(std::holds_alternative<RedirectStop>(webview2_redirect_policy(redirect))) << address;
  }
  // Plain names never need it.
  EXPECT_TRUE(is_allowed_url(base + "stable/Korvalix-Setup-1.4.0.exe"));
  EXPECT_TRUE(std::holds_alternative<RedirectFollow>(
      cdn_redirect_policy({302, base + "mirror/Korvalix-Setup-1.4.0.exe", {base + "stable/x.exe"}})));
}

}  // namespace
}  // namespace korvalix
