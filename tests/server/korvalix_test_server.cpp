// korvalix-test-server: serves a folder over HTTPS on loopback for the given host names, for the
// demo, the end-to-end test and the download benchmark. Prints shell assignments on its first lines:
//   PORT=…  CA_FILE=…  KORVALIX_CONNECT_TO=…
// then serves until its standard input closes or it is terminated.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "https_server.h"

namespace {
void usage() {
  std::fputs(
      "usage: korvalix-test-server --root DIR --host NAME [--host NAME ...] [--port N]\n"
      "                            [--ca-out FILE] [--drop-once PATH:BYTES] [--stall-once PATH:BYTES]\n"
      "                            [--put PATH=FILE] [--requests-out FILE] [--until-stdin-eof]\n",
      stderr);
  std::exit(2);
}
}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path root;
  std::vector<std::string> hosts;
  std::uint16_t port = 0;
  std::string ca_out;
  bool until_eof = false;
  std::vector<std::pair<std::string, std::uint64_t>> drops, stalls;
  std::vector<std::pair<std::string, std::filesystem::path>> files;  // served at a path of their own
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
    else if (a == "--requests-out") requests_out = value();
    else if (a == "--put") {
      std::string v = value();
      auto eq = v.find('=');
      if (eq == std::string::npos || v.empty() || v[0] != '/') usage();
      files.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--drop-once" || a == "--stall-once") {
      std::string v = value();
      auto colon = v.rfind(':');
      if (colon == std::string::npos) usage();
      (a == "--drop-once" ? drops : stalls).emplace_back(v.substr(0, colon), std::stoull(v.substr(colon + 1)));
    } else usage();
  }
  if (root.empty() || hosts.empty()) usage();

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server threads inherit the mask

  korvalix::test::HttpsServer server(hosts, port);
  server.serve_folder(root);
  for (const auto& [path, file] : files) server.put_file(path, file);
  for (const auto& [path, bytes] : drops) {
    korvalix::test::Fault f;
    f.kind = korvalix::test::Fault::Kind::DropAfter;
    f.bytes = bytes;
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
  std::string ca = server.ca_file().string();
  if (!ca_out.empty()) {
    std::filesystem::copy_file(ca, ca_out, std::filesystem::copy_options::overwrite_existing);
    ca = ca_out;
  }
  std::cout << fmt::format("PORT={}\nCA_FILE={}\nKORVALIX_CONNECT_TO={}\n", server.port(), ca,
                           server.connect_to())
            << std::flush;

  if (until_eof) {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  } else {
    int sig = 0;
    sigwait(&set, &sig);
  }
  // What was asked, one request a line: method, path, Range header ("-" when none).
  if (!requests_out.empty()) {
    std::ofstream out(requests_out);
    for (const auto& r : server.requests()) out << r.method << ' ' << r.path << ' ' << r.header("range").value_or("-") << '\n';
  }
  return 0;
}
