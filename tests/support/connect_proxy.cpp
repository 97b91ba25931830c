/*
 * Runs a loopback HTTP proxy. The constructor binds a listening socket to a kernel-chosen loopback
 * port and starts an acceptor thread. That thread passes each accepted connection to serve on a
 * detached thread, along with copies of the host list and server port. serve reads the request
 * head and allows only CONNECT to a listed host on port 443, then relays bytes between the client
 * and a loopback connection to the server port until either side closes or fails. The destructor
 * shuts the listener down so the acceptor loop ends before the descriptor is closed.
 */
#include "connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

namespace korvalix::test {
namespace {

// Lowercases byte by byte; the cast to unsigned char keeps std::tolower defined for bytes above
// 127. Stored hosts and requested hosts both pass through here, so matching ignores case.
std::string lower_host(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Loops because send may take only part of the buffer. Returns false on the first error or
// zero-byte send; MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

ConnectProxy::ConnectProxy(std::vector<std::string> hosts, std::uint16_t server_port) : server_port_(server_port) {
  for (auto& h : hosts) hosts_.push_back(lower_host(std::move(h)));
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed sin_port asks the kernel for a free port; getsockname below reads it back into
  // port_, which url() reports.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 64) != 0)
    throw std::runtime_error("proxy: bind/listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Each tunnel lives on a detached thread of its own, with copies of what it needs, until one side closes.
  acceptor_ = std::thread([this] {
    for (;;) {
      // Fails once the destructor shuts the listening socket down, which ends this loop.
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::thread(serve, fd, hosts_, server_port_).detach();
    }
  });
}

// Shutdown comes before join because it wakes the blocked accept4; detached tunnels are not waited
// for.
ConnectProxy::~ConnectProxy() {
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
}

void ConnectProxy::serve(int client, std::vector<std::string> hosts, std::uint16_t server_port) {
  std::string head;
  char c = 0;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && ::recv(client, &c, 1, 0) == 1) head += c;
  std::string target;
  // For "CONNECT host.test:443 HTTP/1.1" the target is "host.test:443"; any other method leaves it
  // empty.
  if (head.starts_with("CONNECT ")) target = head.substr(8, head.find(' ', 8) - 8);
  // Takes everything before the last colon, so "Host.Test:443" gives "host.test"; an empty target
  // gives an empty host, which the port check rejects.
  const std::string host = lower_host(target.substr(0, target.rfind(':')));
  const bool served = target.ends_with(":443") && std::find(hosts.begin(), hosts.end(), host) != hosts.end();
  const int upstream = served ? connect_loopback(server_port) : -1;
  // A refused target and a failed upstream connection get the same 403 reply.
  if (upstream < 0) {
    send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    ::close(client);
    return;
  }
  if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    char buf[16384];
    bool open = true;
    // No timeout: waits until either side has data, hangs up or errs.
    while (open && ::poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2 && open; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        // Bytes read from fds[i] go to the other side, fds[1 - i]. A recv of 0 or less, or a
        // failed send, ends both directions.
        open = n > 0 && send_all(fds[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(n)));
      }
    }
  }
  ::close(upstream);
  ::close(client);
}

}  // namespace korvalix::test
