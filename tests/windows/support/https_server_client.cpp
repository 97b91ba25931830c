// The local HTTPS server of the engine's suites, for the Windows suite under Wine: each HttpsServer
// here is a server run on the Linux side by korvalix-test-server --control (started by
// tests/windows/run-wine-suite, its port in KORVALIX_TEST_SERVER_CONTROL), driven over its control
// connection. The suites' cases use it exactly as they use the server in their own process.
#include <winsock2.h>
#include <windows.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "https_server.h"
#include "server_control.h"

namespace korvalix::test {
namespace fs = std::filesystem;
using nlohmann::json;

struct HttpsServer::Impl {
  SOCKET control = INVALID_SOCKET;
  ~Impl() {
    if (control != INVALID_SOCKET) closesocket(control);
  }

  void send_all(std::string_view data) {
    while (!data.empty()) {
      const int sent = ::send(control, data.data(), static_cast<int>(data.size()), 0);
      if (sent <= 0) throw std::runtime_error("test server control: connection lost");
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  json call(const json& request, std::string_view body = {}) {
    send_all(request.dump() + "\n");
    send_all(body);
    std::string line;
    char c = 0;
    for (;;) {
      if (::recv(control, &c, 1, 0) != 1) throw std::runtime_error("test server control: connection lost");
      if (c == '\n') break;
      line += c;
    }
    json answer = json::parse(line);
    if (answer.contains("error"))
      throw std::runtime_error("test server control: " + answer["error"].get<std::string>());
    return answer;
  }
};

namespace {

// The Windows name of a file on the Linux side, through Wine's own conversion.
fs::path windows_path_of(const std::string& unix_path) {
  using Convert = LPWSTR(CDECL*)(LPCSTR);
  auto convert = reinterpret_cast<Convert>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!convert) throw std::runtime_error("the test server needs Wine (wine_get_dos_file_name)");
  LPWSTR dos = convert(unix_path.c_str());
  if (!dos) throw std::runtime_error("no Windows name for " + unix_path);
  fs::path out(dos);
  HeapFree(GetProcessHeap(), 0, dos);
  return out;
}

std::uint16_t control_port() {
  const char* port = std::getenv("KORVALIX_TEST_SERVER_CONTROL");
  if (!port || !*port)
    throw std::runtime_error("KORVALIX_TEST_SERVER_CONTROL is not set: run the suite through tests/windows/run-wine-suite");
  return static_cast<std::uint16_t>(std::stoul(port));
}

}  // namespace

HttpsServer::HttpsServer(std::vector<std::string> hosts, std::uint16_t port)
    : hosts_(std::move(hosts)), impl_(std::make_unique<Impl>()) {
  if (port != 0) throw std::invalid_argument("the controlled test server picks its own port");
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
  impl_->control = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(control_port());
  if (impl_->control == INVALID_SOCKET ||
      ::connect(impl_->control, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error(fmt::format("test server control: cannot connect ({})", WSAGetLastError()));
  const json opened = impl_->call({{"op", "open"}, {"hosts", hosts_}});
  port_ = opened.at("port").get<std::uint16_t>();
  const fs::path ca = windows_path_of(opened.at("ca_file").get<std::string>());
  dir_ = ca.parent_path();
}

// The connection's end stops the server on the other side and removes its folder.
HttpsServer::~HttpsServer() = default;

void HttpsServer::put(const std::string& path, std::string body, const std::string& host) {
  impl_->call({{"op", "put"}, {"path", path}, {"host", host}, {"size", body.size()}}, body);
}

void HttpsServer::put_file(const std::string& path, const fs::path& file, const std::string& host) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  put(path, std::string(std::istreambuf_iterator<char>(in), {}), host);
}

void HttpsServer::remove(const std::string& path, const std::string& host) {
  impl_->call({{"op", "remove"}, {"path", path}, {"host", host}});
}

void HttpsServer::serve_folder(const fs::path&) {
  throw std::logic_error("the controlled test server serves only what is put");
}

void HttpsServer::add_fault(const std::string& path, Fault fault) {
  impl_->call({{"op", "fault"}, {"path", path}, {"fault", fault_json(fault)}});
}

void HttpsServer::clear_faults() { impl_->call({{"op", "clear_faults"}}); }

std::vector<RecordedRequest> HttpsServer::requests() const {
  const json answer = impl_->call({{"op", "requests"}});
  std::vector<RecordedRequest> out;
  for (const auto& r : answer.at("requests")) out.push_back(request_from_json(r));
  return out;
}

std::vector<RecordedRequest> HttpsServer::requests_for(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests())
    if (r.path == path) out.push_back(std::move(r));
  return out;
}

void HttpsServer::clear_requests() { impl_->call({{"op", "clear_requests"}}); }

}  // namespace korvalix::test
