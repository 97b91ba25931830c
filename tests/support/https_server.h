#pragma once
// A local HTTPS download server for tests and the demo: serves files on a loopback port under a CA
// made at start-up, answers range requests the way the download servers must, and injects faults on
// demand. Reach it with curl CONNECT_TO entries (connect_to()) and trust it through ca_file().
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvalix::test {

// Writes ca.pem (with ca.key), server.pem and server.key for the hosts into dir (openssl tool).
void make_test_certificates(const std::filesystem::path& dir, const std::vector<std::string>& hosts);

// One fault, applied to the next `times` requests of a path (0: every request from now on).
struct Fault {
  enum class Kind {
    DropAfter,        // full head, then only `bytes` bytes of the body, then the connection is cut
    StallAfter,       // full head, `bytes` bytes, then silence for `stall_ms`, then the cut
    Status,           // answer `status` with a short body
    IgnoreRange,      // answer 200 with the whole file even to a range request
    RangeTotalStar,   // 206 with "Content-Range: bytes a-b/*"
    RangeNoHeader,    // 206 without Content-Range
    ShortTotal,       // Content-Range (206) names a total `bytes` larger than the file; body is honest
    NoLength,         // 200 without Content-Length, body delimited by closing the connection
    Redirect,         // `status` (302 unless set) with Location `location`
    HeadNoLength,     // HEAD answered without Content-Length
    HeadLengthText,   // HEAD answered with Content-Length set to `text`
    Trickle,          // the body in pieces of `bytes` bytes with `stall_ms` between them
    HeadSilence,      // the request is read, then nothing is sent for `stall_ms`, then the cut
    HeadTrickle,      // the head in pieces of `bytes` bytes with `stall_ms` between them, then the body
  };
  Kind kind = Kind::Status;
  std::uint64_t bytes = 0;
  int status = 0;
  int stall_ms = 0;
  std::string location;
  std::string text;
  int times = 1;
};

struct RecordedRequest {
  std::string method;
  std::string host;  // without port
  std::string sni;   // the name the client asked the TLS handshake for
  std::string path;    // without the query
  std::string target;  // as sent
  std::map<std::string, std::string> headers;  // lower-case names
  std::optional<std::string> header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

class HttpsServer {
 public:
  // Makes a CA and a certificate for the hosts in a new temporary folder and starts listening on a
  // free loopback port.
  explicit HttpsServer(std::vector<std::string> hosts, std::uint16_t port = 0);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  const std::filesystem::path& work_dir() const { return dir_; }
  // "host:443:127.0.0.1:PORT" for every host, comma-separated.
  std::string connect_to() const {
    std::string out;
    for (const auto& h : hosts_) out += (out.empty() ? "" : ",") + h + ":443:127.0.0.1:" + std::to_string(port_);
    return out;
  }
  // https://host/ (the form of a download server's base address).
  static std::string base_url(const std::string& host) { return "https://" + host + "/"; }

  // Content for a path (starting with "/"); host "" answers for every host.
  void put(const std::string& path, std::string body, const std::string& host = "");
  void put_file(const std::string& path, const std::filesystem::path& file, const std::string& host = "");
  void remove(const std::string& path, const std::string& host = "");
  // Serves every file under root at its relative path, for every host.
  void serve_folder(const std::filesystem::path& root);

  void add_fault(const std::string& path, Fault fault);
  void clear_faults();

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_for(const std::string& path) const;
  void clear_requests();

 private:
  struct Resource {
    std::shared_ptr<const std::string> data;
    std::filesystem::path file;
    std::uint64_t size = 0;
  };
  struct Impl;

  void accept_loop();
  void serve(int fd);
  std::optional<Resource> find(const std::string& host, const std::string& path) const;
  std::optional<Fault> take_fault(const std::string& path);

  std::vector<std::string> hosts_;
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Impl> impl_;

  mutable std::mutex mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::map<std::pair<std::string, std::string>, Resource> resources_;
  std::optional<std::filesystem::path> folder_;
  std::map<std::string, std::deque<Fault>> faults_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace korvalix::test
