// korvalix-test-server: serves a folder over HTTPS on loopback for the given host names, for the
// demo, the end-to-end test and the download benchmark. Prints shell assignments on its first lines:
//   PORT=…  CA_FILE=…  KORVALIX_CONNECT_TO=…
// then serves until its standard input closes or it is terminated.
// --throttle PATH:BYTES_PER_SECOND sends that path's body at about that rate, on every request, so a
// download lasts long enough to be watched.
// With --proxy it is also an HTTP proxy on another loopback port that tunnels (CONNECT) the served
// hosts' port 443 to the server, printed first as HTTPS_PROXY=…: a release build, which ignores
// KORVALIX_CONNECT_TO, reaches the server through it as through any proxy the environment names.
// With --control it serves no folder: it prints CONTROL_PORT=… and starts a server of its own for
// each control connection (tests/support/server_control.h), for suites that run elsewhere.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "connect_proxy.h"
#include "https_server.h"
#include "server_control.h"

namespace {
void usage() {
  std::fputs(
      "usage: korvalix-test-server --root DIR --host NAME [--host NAME ...] [--port N]\n"
      "                            [--ca-out FILE] [--drop-once PATH:BYTES] [--stall-once PATH:BYTES]\n"
      "                            [--throttle PATH:BYTES_PER_SECOND] [--put PATH=FILE] [--redirect PATH=URL]\n"
      "                            [--requests-out FILE]\n"
      "                            [--until-stdin-eof]\n"
      "       korvalix-test-server --control [--until-stdin-eof]\n",
      stderr);
  std::exit(2);
}

bool read_exact(int fd, char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::recv(fd, data, n, 0);
    if (got <= 0) return false;
    data += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool read_line(int fd, std::string& line) {
  line.clear();
  char c = 0;
  while (read_exact(fd, &c, 1)) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// One control connection: the server it opens lives until the connection closes.
void serve_control_connection(int fd) {
  using nlohmann::json;
  std::unique_ptr<korvalix::test::HttpsServer> server;
  std::string line;
  while (read_line(fd, line)) {
    json answer = json::object();
    try {
      const json request = json::parse(line);
      const std::string op = request.at("op").get<std::string>();
      if (op == "open") {
        server.reset();
        server = std::make_unique<korvalix::test::HttpsServer>(request.at("hosts").get<std::vector<std::string>>());
        answer = {{"port", server->port()}, {"ca_file", server->ca_file().string()}};
      } else if (!server) {
        answer = {{"error", "no server open"}};
      } else if (op == "put") {
        std::string body(request.at("size").get<std::size_t>(), '\0');
        if (!read_exact(fd, body.data(), body.size())) break;
        server->put(request.at("path").get<std::string>(), std::move(body), request.at("host").get<std::string>());
      } else if (op == "remove") {
        server->remove(request.at("path").get<std::string>(), request.at("host").get<std::string>());
      } else if (op == "fault") {
        server->add_fault(request.at("path").get<std::string>(), korvalix::test::fault_from_json(request.at("fault")));
      } else if (op == "clear_faults") {
        server->clear_faults();
      } else if (op == "clear_requests") {
        server->clear_requests();
      } else if (op == "requests") {
        answer["requests"] = json::array();
        for (const auto& r : server->requests()) answer["requests"].push_back(korvalix::test::request_json(r));
      } else {
        answer = {{"error", "unknown op " + op}};
      }
    } catch (const std::exception& e) {
      answer = {{"error", e.what()}};
    }
    if (!write_all(fd, answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n")) break;
  }
  server.reset();
  ::close(fd);
}

// Listens on a loopback port for control connections, each served on a thread of its own.
std::uint16_t start_control_listener() {
  const int listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd, 16) != 0) {
    std::perror("korvalix-test-server: control listener");
    std::exit(1);
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread([listen_fd] {
    for (;;) {
      const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) std::thread(serve_control_connection, fd).detach();
    }
  }).detach();
  return ntohs(addr.sin_port);
}

void wait_for_end(bool until_eof, sigset_t& set) {
  if (until_eof) {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  } else {
    int sig = 0;
    sigwait(&set, &sig);
  }
}
}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path root;
  std::vector<std::string> hosts;
  std::uint16_t port = 0;
  std::string ca_out;
  bool until_eof = false;
  bool control = false;
  bool proxy = false;
  std::vector<std::pair<std::string, std::uint64_t>> drops, stalls, throttles;
  std::vector<std::pair<std::string, std::filesystem::path>> files;  // served at a path of their own
  std::vector<std::pair<std::string, std::string>> redirects;
  std::string requests_out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    if (a == "--root") root = value();
    else if (a == "--host") hosts.push_back(value());
    else if (a == "--port") port = static_cast<std::uint16_t>(std::stoul(value()));
    else if (a == "--ca-out") ca_out = value();
    else if (a == "--until-stdin-eof") until_eof = true;
    else if (a == "--control") control = true;
    else if (a == "--proxy") proxy = true;
    else if (a == "--requests-out") requests_out = value();
    else if (a == "--put" || a == "--redirect") {
      std::string v = value();
      auto eq = v.find('=');
      if (eq == std::string::npos || v.empty() || v[0] != '/') usage();
      if (a == "--put") files.emplace_back(v.substr(0, eq), v.substr(eq + 1));
      else redirects.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--drop-once" || a == "--stall-once" || a == "--throttle") {
      std::string v = value();
      auto colon = v.rfind(':');
      if (colon == std::string::npos) usage();
      auto& list = a == "--drop-once" ? drops : a == "--stall-once" ? stalls : throttles;
      list.emplace_back(v.substr(0, colon), std::stoull(v.substr(colon + 1)));
    } else usage();
  }
  if (!control && (root.empty() || hosts.empty())) usage();

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server threads inherit the mask

  if (control) {
    std::signal(SIGPIPE, SIG_IGN);
    std::cout << fmt::format("CONTROL_PORT={}\n", start_control_listener()) << std::flush;
    wait_for_end(until_eof, set);
    return 0;
  }

  korvalix::test::HttpsServer server(hosts, port);
  server.serve_folder(root);
  for (const auto& [path, file] : files) server.put_file(path, file);
  for (const auto& [path, bytes] : drops) {
    korvalix::test::Fault f;
    f.kind = korvalix::test::Fault::Kind::DropAfter;
    f.bytes = bytes;
    server.add_fault(path, f);
  }
  for (const auto& [path, location] : redirects) {
    korvalix::test::Fault f;
    f.kind = korvalix::test::Fault::Kind::Redirect;
    f.location = location;
    f.times = 0;  // every request
    server.add_fault(path, f);
  }
  // A stall holds the transfer until the client gives up (a minute at most), e.g. while a test cancels.
  for (const auto& [path, bytes] : stalls) {
    korvalix::test::Fault f;
    f.kind = korvalix::test::Fault::Kind::StallAfter;
    f.bytes = bytes;
    f.stall_ms = 60000;
    server.add_fault(path, f);
  }
  // Pieces of 64 KiB with a pause after each; the pause rounds to whole milliseconds.
  for (const auto& [path, rate] : throttles) {
    if (rate == 0) usage();
    korvalix::test::Fault f;
    f.kind = korvalix::test::Fault::Kind::Trickle;
    f.bytes = 64 * 1024;
    f.stall_ms = static_cast<int>(std::max<std::uint64_t>(1, (f.bytes * 1000 + rate / 2) / rate));
    f.times = 0;
    server.add_fault(path, f);
  }
  std::string ca = server.ca_file().string();
  if (!ca_out.empty()) {
    std::filesystem::copy_file(ca, ca_out, std::filesystem::copy_options::overwrite_existing);
    ca = ca_out;
  }
  std::unique_ptr<korvalix::test::ConnectProxy> tunnel;
  if (proxy) {
    tunnel = std::make_unique<korvalix::test::ConnectProxy>(hosts, server.port());
    std::cout << fmt::format("HTTPS_PROXY={}\n", tunnel->url());
  }
  std::cout << fmt::format("PORT={}\nCA_FILE={}\nKORVALIX_CONNECT_TO={}\n", server.port(), ca,
                           server.connect_to())
            << std::flush;

  wait_for_end(until_eof, set);
  // What was asked, one request a line: method, path, Range header ("-" when none).
  if (!requests_out.empty()) {
    std::ofstream out(requests_out);
    for (const auto& r : server.requests()) out << r.method << ' ' << r.path << ' ' << r.header("range").value_or("-") << '\n';
  }
  return 0;
}
