#pragma once
// Test helpers that point the HTTP client at the local HTTPS server.
#include <chrono>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "endpoints.h"
#include "http_client.h"
#include "https_server.h"

namespace korvalix::test {

inline std::string primary_host() { return std::string(settings::download_host_primary); }
inline std::string secondary_host() { return std::string(settings::download_host_secondary); }
inline const char* foreign_host() { return "elsewhere.example"; }

// A server that answers for both download hosts and one foreign host.
inline std::vector<std::string> server_hosts() { return {primary_host(), secondary_host(), foreign_host()}; }

// Trust the server's CA and map its hosts to it.
inline void point_at(HttpSettings& s, const HttpsServer& server) {
  s.ca_file = server.ca_file().string();
  s.ca_dir.reset();
  s.http_proxy.reset();
  s.https_proxy.reset();
  s.connect_to.clear();
  for (const auto& h : server_hosts()) s.connect_to.push_back(h + ":443:127.0.0.1:" + std::to_string(server.port()));
}

// Waits (bounded, so that a broken build fails instead of hanging) until the server has read a
// request for the path.
inline bool wait_for_request(const HttpsServer& server, const std::string& path,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (server.requests_for(path).empty()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// True for the Windows build running under Wine. Wine's Schannel decrypts the peer's close_notify
// as an empty record instead of reporting the end of the session (SEC_I_CONTEXT_EXPIRED), so there
// a body that ends with the connection reads as a broken one; Windows' own Schannel reports it.
inline bool under_wine() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace korvalix::test
