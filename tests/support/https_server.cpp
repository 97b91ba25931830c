/*
 * Serves HTTPS on a loopback port for tests. The constructor makes a temporary folder, creates a
 * test CA and a leaf certificate for the given hosts with the openssl tool, loads them into a TLS
 * context, and starts an acceptor thread that starts one worker per connection. Each worker reads
 * one request, records it, takes the fault queued for its path, then answers from a stored body, a
 * file or a served folder, honouring byte ranges, and closes. Resources, faults, requests, open
 * descriptors and the stopping flag share one mutex. The destructor stops and joins every thread,
 * then removes the folder.
 */
#include "https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace korvalix::test {
namespace fs = std::filesystem;

struct HttpsServer::Impl {
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  ~Impl() {
    if (ctx != nullptr) SSL_CTX_free(ctx);
    if (listen_fd >= 0) ::close(listen_fd);
  }
};

namespace {

// Output is discarded; any non-zero exit status throws with the command text.
void run(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

}  // namespace

void make_test_certificates(const fs::path& dir, const std::vector<std::string>& hosts) {
  const std::string d = dir.string();
  // The CA key is RSA, so both certificates carry RSA signatures: Wine's certificate chain check
  // rejects an ECDSA signature whose r or s is shorter than the curve size (about 1 in 128).
  run(fmt::format(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 "
      "-subj '/CN=Korvalix Test CA' -addext basicConstraints=critical,CA:TRUE "
      "-addext keyUsage=critical,keyCertSign,cRLSign -keyout '{0}/ca.key' -out '{0}/ca.pem'",
      d));
  // Builds "DNS:a,DNS:b" for the subjectAltName, so the leaf names exactly the given hosts.
  std::string san;
  for (const auto& h : hosts) san += (san.empty() ? "DNS:" : ",DNS:") + h;
  {
    std::ofstream ext(dir / "leaf.ext");
    ext << "subjectAltName=" << san << "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n";
  }
  // The leaf key is EC P-256; only the signatures need RSA. The subject CN is the first host, or
  // localhost when none is given.
  run(fmt::format(
      "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN={1}' "
      "-keyout '{0}/server.key' -out '{0}/server.csr'",
      d, hosts.empty() ? "localhost" : hosts.front()));
  run(fmt::format(
      "openssl x509 -req -in '{0}/server.csr' -CA '{0}/ca.pem' -CAkey '{0}/ca.key' -CAcreateserial "
      "-days 2 -extfile '{0}/leaf.ext' -out '{0}/server.pem'",
      d));
}

namespace {

// ASCII-only lowering, independent of locale.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Strips spaces and tabs from both ends and a trailing carriage return.
std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// One TLS connection; every send reports whether the peer is still there.
struct Conn {
  SSL* ssl;
  bool write(std::string_view data) {
    while (!data.empty()) {
      // Each SSL_write takes at most 1 MiB, so the length fits its int parameter.
      int n = SSL_write(ssl, data.data(), int(std::min<size_t>(data.size(), 1 << 20)));
      if (n <= 0) return false;
      data.remove_prefix(size_t(n));
    }
    return true;
  }
};

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Other codes get a generic reason text.
    default: return "Status";
  }
}

// "bytes=N-" or "bytes=N-M"; nullopt when the header is not of that form.
std::optional<std::pair<std::uint64_t, std::optional<std::uint64_t>>> parse_range(const std::string& v) {
  if (!v.starts_with("bytes=")) return std::nullopt;
  auto rest = v.substr(6);
  auto dash = rest.find('-');
  // A leading dash, the suffix form "bytes=-N", is rejected.
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  try {
    std::uint64_t start = std::stoull(rest.substr(0, dash));
    std::optional<std::uint64_t> end;
    // "bytes=100-" leaves end empty, meaning to the end; "bytes=100-199" gives end 199, still
    // inclusive. A stoull failure becomes nullopt.
    if (dash + 1 < rest.size()) end = std::stoull(rest.substr(dash + 1));
    return std::pair{start, end};
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

HttpsServer::HttpsServer(std::vector<std::string> hosts, std::uint16_t port)
    : hosts_(std::move(hosts)), impl_(std::make_unique<Impl>()) {
  std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test
  std::string tmpl = (fs::temp_directory_path() / "korvalix-https-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so tmpl then names the created folder.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  make_test_certificates(dir_, hosts_);

  impl_->ctx = SSL_CTX_new(TLS_server_method());
  if (impl_->ctx == nullptr ||
      SSL_CTX_use_certificate_chain_file(impl_->ctx, (dir_ / "server.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(impl_->ctx, (dir_ / "server.key").c_str(), SSL_FILETYPE_PEM) != 1)
    throw std::runtime_error("TLS context");

  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(impl_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listen_fd, 64) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t len = sizeof addr;
  ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // With port 0 the kernel chose the port; it is read back so the real one is known.
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
  {
    // accept_loop checks stopping_ under this lock, so no worker is added after it is set.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shutting sockets down makes blocked reads and writes in workers fail, so they reach finish.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes workers paused in a fault's stall.
  stop_cv_.notify_all();
  ::shutdown(impl_->listen_fd, SHUT_RDWR);
  // The listener shutdown makes accept4 fail; the loop then sees stopping_ and returns.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock but joined outside it, since each worker's finish takes the lock.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  std::error_code ec;
  // Errors go to ec, so removal never throws here.
  fs::remove_all(dir_, ec);
}

void HttpsServer::put(const std::string& path, std::string body, const std::string& host) {
  Resource r;
  r.size = body.size();
  // Shared by pointer, so each served request copies the Resource but not the bytes.
  r.data = std::make_shared<const std::string>(std::move(body));
  std::lock_guard lock(mutex_);
  resources_[{host, path}] = std::move(r);
}

void HttpsServer::put_file(const std::string& path, const fs::path& file, const std::string& host) {
  Resource r;
  r.file = file;
  // Size is read once here; file_size throws if the file is missing.
  r.size = fs::file_size(file);
  std::lock_guard lock(mutex_);
  resources_[{host, path}] = std::move(r);
}

void HttpsServer::remove(const std::string& path, const std::string& host) {
  std::lock_guard lock(mutex_);
  resources_.erase({host, path});
}

void HttpsServer::serve_folder(const fs::path& root) {
  std::lock_guard lock(mutex_);
  folder_ = root;
}

void HttpsServer::add_fault(const std::string& path, Fault fault) {
  std::lock_guard lock(mutex_);
  // Faults for one path queue in order; take_fault serves the front one.
  faults_[path].push_back(std::move(fault));
}

void HttpsServer::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> HttpsServer::requests_for(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_)
    if (r.path == path) out.push_back(r);
  return out;
}

void HttpsServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// Looks up the exact (host, path), then (empty host, path), then the served folder. A folder path
// must be longer than "/" and contain no "..": "/dl/a.bin" maps to root/dl/a.bin.
std::optional<HttpsServer::Resource> HttpsServer::find(const std::string& host, const std::string& path) const {
  std::lock_guard lock(mutex_);
  if (auto it = resources_.find({host, path}); it != resources_.end()) return it->second;
  if (auto it = resources_.find({"", path}); it != resources_.end()) return it->second;
  if (folder_ && path.size() > 1 && path.find("..") == std::string::npos) {
    fs::path p = *folder_ / path.substr(1);
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) {
      Resource r;
      r.file = p;
      r.size = fs::file_size(p, ec);
      return r;
    }
  }
  return std::nullopt;
}

// A fault with times above 0 is used that many times and then removed. For example, times 2 serves
// two requests, and the second takes it to 0 and pops it. A fault with times 0 or less stays at
// the front for every request.
std::optional<Fault> HttpsServer::take_fault(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(path);
  if (it == faults_.end() || it->second.empty()) return std::nullopt;
  Fault f = it->second.front();
  if (f.times > 0 && --it->second.front().times == 0) it->second.pop_front();
  return f;
}

void HttpsServer::accept_loop() {
  for (;;) {
    // The lock is taken after accept, so a connection arriving during shutdown is closed instead
    // of served.
    int fd = ::accept4(impl_->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    // A failed accept while not stopping is retried.
    if (fd < 0) continue;
    open_fds_.push_back(fd);
    // Workers are kept and joined by the destructor, never detached.
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void HttpsServer::serve(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL* ssl = SSL_new(impl_->ctx);
  SSL_set_fd(ssl, fd);
  bool clean_close = false;
  auto finish = [&] {
    // A TLS close_notify is sent only when clean_close is set; otherwise the client sees the
    // stream end without one.
    if (clean_close) SSL_shutdown(ssl);
    SSL_free(ssl);
    // End with a FIN and wait (bounded) for the client to close its side: closing with unread
    // bytes from the client would send a reset, which can throw away the answer's last bytes
    // before the client has read them.
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 2000) > 0 && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    std::lock_guard lock(mutex_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
  };
  // A failed handshake closes without recording a request.
  if (SSL_accept(ssl) != 1) return finish();

  std::string buf;
  char tmp[4096];
  while (buf.find("\r\n\r\n") == std::string::npos) {
    int n = SSL_read(ssl, tmp, sizeof tmp);
    // The head must end within about 64 KiB; a read error, end of stream or overflow closes the
    // connection unrecorded.
    if (n <= 0 || buf.size() > 65536) return finish();
    buf.append(tmp, size_t(n));
  }
  RecordedRequest req;
  // The SNI name is kept lowercased, apart from the Host header.
  if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) req.sni = lower(name);
  {
    std::string_view head(buf.data(), buf.find("\r\n\r\n"));
    auto eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    auto sp1 = line.find(' ');
    auto sp2 = line.find(' ', sp1 + 1);
    req.method = std::string(line.substr(0, sp1));
    // For "GET /a/b?x=1 HTTP/1.1" the target is "/a/b?x=1" and the path "/a/b", the key for faults
    // and resources.
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    req.path = req.target.substr(0, req.target.find('?'));
    std::string_view rest = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 2);
    while (!rest.empty()) {
      auto e = rest.find("\r\n");
      std::string_view h = rest.substr(0, e);
      auto colon = h.find(':');
      if (colon != std::string_view::npos)
        req.headers[lower(std::string(h.substr(0, colon)))] = trim(h.substr(colon + 1));
      if (e == std::string_view::npos) break;
      rest.remove_prefix(e + 2);
    }
    std::string host = req.header("host").value_or("");
    // "Files.Test:443" becomes "files.test"; a missing header gives an empty host, so find can
    // only match host-less entries or the folder.
    req.host = lower(host.substr(0, host.find(':')));
  }
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(req);
  }
  const bool is_head = req.method == "HEAD";
  Conn conn{ssl};
  auto simple = [&](int status, const std::string& extra, const std::string& body) {
    conn.write(fmt::format("HTTP/1.1 {} {}\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n", status,
                           reason(status), extra, body.size()));
    // HEAD gets the same head, Content-Length included, without the body.
    if (!is_head) conn.write(body);
    clean_close = true;
  };

  // One fault is used up per request, even when the request never reaches the branch that applies
  // it.
  std::optional<Fault> fault = take_fault(req.path);
  // True when the server is stopping meanwhile.
  auto pause = [this](int ms) {
    std::unique_lock lock(mutex_);
    return stop_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
  };
  // Sends nothing and closes after the stall without close_notify, so the client gets no response
  // head.
  if (fault && fault->kind == Fault::Kind::HeadSilence) {
    pause(fault->stall_ms);
    return finish();
  }
  if (fault && fault->kind == Fault::Kind::Status) {
    simple(fault->status, "", fmt::format("status {}\n", fault->status));
    return finish();
  }
  if (fault && fault->kind == Fault::Kind::Redirect) {
    // A redirect fault without a status defaults to 302.
    int status = fault->status != 0 ? fault->status : 302;
    simple(status, fmt::format("Location: {}\r\n", fault->location), "moved\n");
    return finish();
  }
  auto res = find(req.host, req.path);
  if (!res) {
    simple(404, "", "not found\n");
    return finish();
  }
  // These HEAD faults apply only when the resource exists; a missing one has already had its 404.
  if (is_head && fault && fault->kind == Fault::Kind::HeadNoLength) {
    conn.write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    clean_close = true;
    return finish();
  }
  if (is_head && fault && fault->kind == Fault::Kind::HeadLengthText) {
    conn.write(fmt::format("HTTP/1.1 200 OK\r\nContent-Length:{}\r\nConnection: close\r\n\r\n", fault->text));
    clean_close = true;
    return finish();
  }

  const std::uint64_t size = res->size;
  std::uint64_t start = 0;
  std::uint64_t end = size;  // exclusive
  int status = 200;
  std::string extra;
  auto range = req.header("range");
  // IgnoreRange answers 200 with the whole body despite a Range header.
  const bool ignore_range = fault && fault->kind == Fault::Kind::IgnoreRange;
  if (range && !ignore_range) {
    if (auto r = parse_range(*range)) {
      if (r->first >= size) {
        simple(416, fmt::format("Content-Range: bytes */{}\r\n", size), "");
        return finish();
      }
      start = r->first;
      // The inclusive end is clamped: size 10 with "bytes=2-99" gives start 2 and end 10, so
      // Content-Range is "bytes 2-9/10" and Content-Length is 8.
      if (r->second) end = std::min(size, *r->second + 1);
      status = 206;
      std::string total = std::to_string(size);
      // These faults change only the stated total or drop the header; the bytes sent still follow
      // start and end.
      if (fault && fault->kind == Fault::Kind::RangeTotalStar) total = "*";
      if (fault && fault->kind == Fault::Kind::ShortTotal) total = std::to_string(size + fault->bytes);
      if (!(fault && fault->kind == Fault::Kind::RangeNoHeader))
        extra = fmt::format("Content-Range: bytes {}-{}/{}\r\n", start, end - 1, total);
    }
  }
  const bool no_length = fault && fault->kind == Fault::Kind::NoLength;
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n{}", status, reason(status), extra);
  if (!no_length) head += fmt::format("Content-Length: {}\r\n", end - start);
  head += "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n";
  // Sends the head in pieces of fault->bytes with a stall after each; stopping during a stall ends
  // the connection.
  if (fault && fault->kind == Fault::Kind::HeadTrickle && fault->bytes > 0) {
    for (std::size_t off = 0; off < head.size(); off += std::size_t(fault->bytes)) {
      if (!conn.write(std::string_view(head).substr(off, std::size_t(fault->bytes)))) return finish();
      if (pause(fault->stall_ms)) return finish();
    }
  } else if (!conn.write(head)) {
    return finish();
  }
  if (is_head) {
    clean_close = true;
    return finish();
  }

  std::uint64_t limit = end - start;
  const bool drop = fault && (fault->kind == Fault::Kind::DropAfter || fault->kind == Fault::Kind::StallAfter);
  // DropAfter and StallAfter cap the body at fault->bytes and then close without close_notify;
  // StallAfter waits first.
  if (drop) limit = std::min(limit, fault->bytes);

  std::ifstream file;
  if (!res->data) {
    file.open(res->file, std::ios::binary);
    // A file is read from start on; stored bodies are indexed by start + sent instead.
    file.seekg(std::streamoff(start));
  }
  std::vector<char> chunk(256 * 1024);
  std::uint64_t sent = 0;
  while (sent < limit) {
    size_t n = size_t(std::min<std::uint64_t>(chunk.size(), limit - sent));
    if (res->data) {
      std::copy_n(res->data->data() + start + sent, n, chunk.data());
    } else {
      file.read(chunk.data(), std::streamsize(n));
      n = size_t(file.gcount());
      // A file shorter than its recorded size ends the body early instead of looping.
      if (n == 0) break;
    }
    if (fault && fault->kind == Fault::Kind::Trickle && fault->bytes > 0) {
      // Writes each chunk in pieces of fault->bytes, pausing stall_ms after each and stopping if
      // the server stops.
      for (size_t off = 0; off < n; off += size_t(fault->bytes)) {
        if (!conn.write(std::string_view(chunk.data() + off, std::min<size_t>(size_t(fault->bytes), n - off))))
          return finish();
        bool stop = false;
        {
          std::unique_lock lock(mutex_);
          stop = stop_cv_.wait_for(lock, std::chrono::milliseconds(fault->stall_ms), [this] { return stopping_; });
        }
        if (stop) return finish();
      }
    } else if (!conn.write(std::string_view(chunk.data(), n))) {
      return finish();
    }
    sent += n;
  }
  if (fault && fault->kind == Fault::Kind::StallAfter) {
    std::unique_lock lock(mutex_);
    // The stall ends early when the server stops.
    stop_cv_.wait_for(lock, std::chrono::milliseconds(fault->stall_ms), [this] { return stopping_; });
  }
  // Only a body not capped by DropAfter or StallAfter gets a close_notify.
  clean_close = !drop;
  finish();
}

}  // namespace korvalix::test
