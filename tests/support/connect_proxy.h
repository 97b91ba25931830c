#pragma once
// An HTTP proxy on a loopback port that tunnels CONNECT requests for the given hosts' port 443 to a
// local server's port, and refuses every other request: how a release build, which has no host
// mapping, reaches the local HTTPS server, as it would any proxy the environment names.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace korvalix::test {

class ConnectProxy {
 public:
  ConnectProxy(std::vector<std::string> hosts, std::uint16_t server_port);
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:PORT", the form HTTPS_PROXY takes.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  static void serve(int client, std::vector<std::string> hosts, std::uint16_t server_port);

  std::vector<std::string> hosts_;  // lower case
  std::uint16_t server_port_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  std::thread acceptor_;
};

}  // namespace korvalix::test
