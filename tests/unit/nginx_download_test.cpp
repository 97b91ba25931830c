// The download against nginx, a server none of us wrote: its own Range and Content-Range handling.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "download.h"
#include "https_server.h"
#include "net_fixture.h"
#include "signature.h"
#include "signing.h"
#include "temp_dir.h"

namespace korvalix {
namespace {

// Binding loopback with port 0 lets the kernel choose a port, which is read back and released. It
// is free only at that moment, until nginx binds it later.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A connect succeeds once something listens, and that is how start learns nginx is ready.
bool port_open(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// nginx in the foreground, one process, everything in its own folder.
class Nginx {
 public:
  // Every temp path, the log and the pid file point into dir. daemon off and master_process off
  // keep the forked child as the one server process, so killing its pid stops serving.
  Nginx(const std::filesystem::path& dir, const std::filesystem::path& root, std::uint16_t port) : dir_(dir) {
    std::ofstream conf(dir / "nginx.conf");
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "error_log " << (dir / "error.log").string() << ";\npid " << (dir / "nginx.pid").string() << ";\n"
         << "events { worker_connections 64; }\n"
         << "http {\n  access_log off;\n"
         << "  client_body_temp_path " << dir.string() << "/body;\n  proxy_temp_path " << dir.string() << "/proxy;\n"
         << "  fastcgi_temp_path " << dir.string() << "/fcgi;\n  uwsgi_temp_path " << dir.string() << "/uwsgi;\n"
         << "  scgi_temp_path " << dir.string() << "/scgi;\n"
         << "  server {\n    listen 127.0.0.1:" << port << " ssl;\n"
         << "    ssl_certificate " << (dir / "server.pem").string() << ";\n"
         << "    ssl_certificate_key " << (dir / "server.key").string() << ";\n"
         << "    root " << root.string() << ";\n"
         << "    limit_rate 4m;\n"  // slow enough to be cut off halfway
         << "  }\n}\n";
    // The file must be flushed and closed before nginx is started and reads it.
    conf.close();
    start(port);
  }
  ~Nginx() { kill(); }

  void start(std::uint16_t port) {
    pid_ = ::fork();
    // In the child, nginx runs with dir as its prefix. If exec fails, the child exits with 127
    // without running parent cleanup.
    if (pid_ == 0) {
      ::execlp("nginx", "nginx", "-p", dir_.c_str(), "-c", (dir_ / "nginx.conf").c_str(), nullptr);
      ::_exit(127);
    }
    // The wait for the port lasts up to 200 tries of 20 ms, about four seconds. start returns
    // anyway if the port never opens.
    for (int i = 0; i < 200 && !port_open(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After the SIGKILL the child is reaped. pid_ is then reset, so the destructor and repeated
  // calls do nothing, and start can run again on the same port.
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

TEST(NginxDownload, InterruptedDownloadResumesFromNginxAndVerifies) {
  if (std::system("command -v nginx >/dev/null 2>&1") != 0) GTEST_SKIP() << "nginx is not installed";
  test::TempDir conf_dir;
  test::TempDir root;
  test::TempDir downloads;
  const auto hosts = test::server_hosts();
  test::make_test_certificates(conf_dir.path(), hosts);
  std::filesystem::create_directories(root / "releases");
  const auto file = root / "releases" / "Korvalix-Setup.exe";
  // The file is three MiB plus 123 bytes, so its length is not a round number of buffers.
  const std::string content = test::pattern_bytes(3 * 1024 * 1024 + 123);
  test::spit(file, content);
  const std::string signature = test::demo_signature(file);

  const std::uint16_t port = free_port();
  Nginx nginx(conf_dir.path(), root.path(), port);

  HttpSettings s = cdn_client_settings(cdn_redirect_policy);
  s.ca_file = (conf_dir / "ca.pem").string();
  s.https_proxy.reset();
  // Requests for the real host name on port 443 go to the loopback port. The URL and the
  // certificate check keep the host name.
  s.connect_to = {test::primary_host() + ":443:127.0.0.1:" + std::to_string(port)};
  HttpClient client(std::move(s));
  const std::string url = "https://" + test::primary_host() + "/releases/Korvalix-Setup.exe";
  const auto installer = downloads / "Korvalix-Setup.exe";
  // This flag is never set, so cancellation plays no part.
  std::atomic<bool> cancelled{false};

  // First attempt: nginx dies after about a third of the file.
  std::uint64_t first_seen = 0;
  auto first = download_installer_blocking(client, url, installer, cancelled,
                                           [&](std::optional<std::uint64_t> total, std::uint64_t downloaded) {
                                             EXPECT_EQ(total, content.size());
                                             first_seen = downloaded;
                                             // Once more than 1 MiB has arrived, the server is
                                             // killed from inside the progress callback.
                                             // limit_rate 4m keeps the transfer from finishing
                                             // first.
                                             if (downloaded > 1024 * 1024) nginx.kill();
                                           });
  ASSERT_FALSE(first);
  EXPECT_TRUE(std::holds_alternative<download_error::Network>(first.error()));
  // The partial file must hold what arrived before the kill: more than 1 MiB and less than the
  // whole file.
  const auto kept = std::filesystem::file_size(partial_path(installer));
  EXPECT_GT(kept, 1024u * 1024u);
  EXPECT_LT(kept, content.size());

  // Second attempt: nginx is back and answers the Range request with 206.
  nginx.start(port);
  std::optional<std::uint64_t> resumed_from;
  auto second = download_installer_blocking(client, url, installer, cancelled,
                                            [&](std::optional<std::uint64_t> total, std::uint64_t downloaded) {
                                              // The first progress report of the second attempt
                                              // gives the byte count the resume began from. It
                                              // must equal the kept partial size.
                                              if (!resumed_from) resumed_from = downloaded;
                                              EXPECT_EQ(total, content.size());
                                            });
  ASSERT_TRUE(second);
  EXPECT_EQ(resumed_from, kept);
  EXPECT_EQ(test::slurp(installer), content);
  // A completed download leaves no partial file behind. The installer is then checked against the
  // signature made from the original file.
  EXPECT_FALSE(std::filesystem::exists(partial_path(installer)));
  EXPECT_TRUE(verify_signature(installer, signature));
}

}  // namespace
}  // namespace korvalix
