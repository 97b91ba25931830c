// The stand-in web-view runtime driven by a small host of the test's own, through the DLL's export as
// the program's loader calls it: the host's calls are recorded, and the scripted page reports what a web
// view would see of a host that serves a wrong content type, leaves out a policy source or lets a
// navigation through. With a relay, the runtime carries the host's answers to the engine unchanged.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <shlwapi.h>
#include <wincrypt.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "com.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using standin::Ptr;
using standin::callback;

using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

#define EXPECT_FAILED(hr) EXPECT_TRUE(FAILED(hr))

constexpr const wchar_t* kOrigin = L"https://korvalix.localhost/";

struct File {
  const char* type;
  std::string body;
};

// The test host's files: a good script, a script with a wrong type, a style sheet with a font and an
// image from another origin (the policy admits fonts from the page's own origin only).
const std::map<std::wstring, File> kFiles = {
    {L"/setup.html",
     {"text/html; charset=utf-8",
      R"(<!doctype html><html><head><script type="module" crossorigin src="/assets/app.js"></script>)"
      R"(<script src="/assets/plain.js"></script><link rel="stylesheet" href="/assets/app.css"></head>)"
      R"(<body><div id="root"></div></body></html>)"}},
    {L"/assets/app.js", {"text/javascript", "export {};"}},
    {L"/assets/plain.js", {"text/plain", "1;"}},
    {L"/assets/app.css", {"text/css", "@font-face{src:url(./f.woff2)}body{background:url(https://img.other.example/x.png)}"}},
    {L"/assets/f.woff2", {"font/woff2", "wOF2"}},
    {L"/assets/all-bytes.png", {"image/png", [] {
       std::string b;
       for (int i = 0; i < 256; ++i) b += static_cast<char>(i);
       return b;
     }()}},
};
constexpr const wchar_t* kPolicy = L"default-src 'self'; img-src 'self' data:; font-src 'self' data:";

void pump_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

std::vector<json> read_log(const fs::path& path) {
  std::vector<json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

std::vector<json> of_kind(const std::vector<json>& log, const std::string& kind) {
  std::vector<json> r;
  for (const auto& l : log)
    if (l["kind"] == kind) r.push_back(l);
  return r;
}

bool finished(const fs::path& log) {
  for (const auto& l : read_log(log))
    if (l["kind"] == "scriptEnd" || l["kind"] == "error") return true;
  return false;
}

class StandinRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // the program's main thread is an STA
    // The stand-in keeps its log open, so every test has a folder of its own.
    dir_ = fs::temp_directory_path() / ("korvalix-standin-" + std::to_string(GetCurrentProcessId()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    log_ = dir_ / "page.log";
    script_ = dir_ / "page.script";
    SetEnvironmentVariableW(L"KORVALIX_STANDIN_LOG", log_.wstring().c_str());
    SetEnvironmentVariableW(L"KORVALIX_STANDIN_SCRIPT", script_.wstring().c_str());
    dll_ = LoadLibraryW((fs::path(KORVALIX_BINARY_DIR) / "EmbeddedBrowserWebView.dll").wstring().c_str());
    ASSERT_NE(dll_, nullptr);
    create_ = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(GetProcAddress(dll_, "CreateWebViewEnvironmentWithOptionsInternal")));
    ASSERT_NE(create_, nullptr);
    window_ = CreateWindowExW(WS_EX_APPWINDOW, L"STATIC", L"Korvalix Kurulum", WS_POPUP | WS_VISIBLE | WS_MINIMIZEBOX,
                              100, 80, 880, 560, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    SetEnvironmentVariableW(L"KORVALIX_STANDIN_LOG", nullptr);
    SetEnvironmentVariableW(L"KORVALIX_STANDIN_SCRIPT", nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    CoUninitialize();
  }

  void write_script(const std::vector<json>& steps) {
    std::ofstream out(script_);
    out << "# written by the test\n";
    for (const auto& s : steps) out << s.dump() << "\n";
  }

  // A host as the program is one: transparent background, settings, filter, bridge script, handlers
  // that check the message source, refuse other navigations and every new window.
  void host_and_play(const std::function<bool()>& done = nullptr) {
    const std::wstring profile = (dir_ / "profile").wstring();
    HRESULT created = E_PENDING;
    ASSERT_EQ(create_(true, 0, profile.c_str(), nullptr,
                      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                          [&](HRESULT hr, ICoreWebView2Environment* e) {
                            created = hr;
                            env_ = Ptr(e);
                            return S_OK;
                          })
                          .get()),
              S_OK);
    pump_until([&] { return created != E_PENDING; }, std::chrono::seconds(10));
    ASSERT_EQ(created, S_OK);
    EXPECT_TRUE(fs::is_directory(profile));

    HRESULT made = E_PENDING;
    ASSERT_EQ(env_->CreateCoreWebView2Controller(window_, callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                                              [&](HRESULT hr, ICoreWebView2Controller* c) {
                                                                made = hr;
                                                                controller_ = Ptr(c);
                                                                return S_OK;
                                                              })
                                                              .get()),
              S_OK);
    pump_until([&] { return made != E_PENDING; }, std::chrono::seconds(10));
    ASSERT_EQ(made, S_OK);
    auto controller2 = controller_.as<ICoreWebView2Controller2>();
    ASSERT_TRUE(controller2);
    EXPECT_TRUE(controller_.as<ICoreWebView2Controller>());
    EXPECT_FALSE(controller_.as<ICoreWebView2Controller4>());  // the optional ones are simply missing
    EXPECT_EQ(controller2->put_DefaultBackgroundColor({0, 0, 0, 0}), S_OK);
    EXPECT_EQ(controller2->put_DefaultBackgroundColor({128, 0, 0, 0}), E_INVALIDARG);
    controller_->put_Bounds({0, 0, 880, 560});
    ASSERT_EQ(controller_->get_CoreWebView2(view_.put()), S_OK);

    Ptr<ICoreWebView2Settings> settings;
    ASSERT_EQ(view_->get_Settings(settings.put()), S_OK);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);

    view_->AddWebResourceRequestedFilter(L"https://korvalix.localhost/*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EventRegistrationToken token{};
    view_->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler>([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
          Ptr<ICoreWebView2WebResourceRequest> request;
          a->get_Request(request.put());
          LPWSTR uri = nullptr;
          request->get_Uri(&uri);
          const std::wstring path = standin::take_co_string(uri).substr(wcslen(kOrigin) - 1);
          requested_.push_back(path);
          auto it = kFiles.find(path);
          const std::string body = it == kFiles.end() ? "" : it->second.body;
          IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size()));
          std::wstring headers = it == kFiles.end() ? L"" : L"Content-Type: " + standin::wide(it->second.type);
          if (path == L"/setup.html") headers += std::wstring(L"\r\nContent-Security-Policy: ") + kPolicy;
          Ptr<ICoreWebView2WebResourceResponse> response;
          env_->CreateWebResourceResponse(stream, it == kFiles.end() ? 404 : 200, L"OK", headers.c_str(), response.put());
          stream->Release();
          a->put_Response(response.get());
          return S_OK;
        }).get(),
        &token);
    view_->AddScriptToExecuteOnDocumentCreated(L"window.korvalixHost = {};", nullptr);
    view_->add_WebMessageReceived(
        callback<ICoreWebView2WebMessageReceivedEventHandler>([this](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* a) {
          LPWSTR source = nullptr, text = nullptr;
          a->get_Source(&source);
          a->get_WebMessageAsJson(&text);
          const std::wstring from = standin::take_co_string(source);
          sources_.push_back(from);
          const json m = json::parse(standin::utf8(standin::take_co_string(text)));
          LPWSTR as_string = nullptr;
          EXPECT_FAILED(a->TryGetWebMessageAsString(&as_string));  // an object, not a string
          if (from.rfind(kOrigin, 0) != 0) return S_OK;  // dropped without a reply
          json value = nullptr;
          if (m["kind"] == "invoke" && m["name"] == "setup_state") value = {{"screen", "welcome"}};
          sender->PostWebMessageAsJson(standin::wide(json{{"kind", "reply"}, {"id", m["id"]}, {"ok", true}, {"value", value}}.dump()).c_str());
          if (m["kind"] == "listen") {
            for (const char* screen : {"welcome", "installing", "done"})
              sender->PostWebMessageAsJson(
                  standin::wide(json{{"kind", "event"}, {"event", "setup://state"}, {"payload", {{"screen", screen}}}}.dump()).c_str());
          }
          if (m["kind"] == "minimize") ShowWindow(window_, SW_MINIMIZE);
          return S_OK;
        }).get(),
        &token);
    view_->add_NavigationStarting(
        callback<ICoreWebView2NavigationStartingEventHandler>([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
          LPWSTR uri = nullptr;
          a->get_Uri(&uri);
          // This host refuses other origins but forgets one path of its own: the page must notice.
          const std::wstring u = standin::take_co_string(uri);
          if (u.rfind(kOrigin, 0) != 0) a->put_Cancel(TRUE);
          return S_OK;
        }).get(),
        &token);
    view_->add_FrameNavigationStarting(
        callback<ICoreWebView2NavigationStartingEventHandler>([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* a) {
          LPWSTR uri = nullptr;
          a->get_Uri(&uri);
          if (standin::take_co_string(uri).rfind(kOrigin, 0) != 0) a->put_Cancel(TRUE);
          return S_OK;
        }).get(),
        &token);
    view_->add_NewWindowRequested(
        callback<ICoreWebView2NewWindowRequestedEventHandler>([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* a) {
          a->put_Handled(TRUE);
          return S_OK;
        }).get(),
        &token);
    ASSERT_EQ(view_->Navigate(L"https://korvalix.localhost/setup.html"), S_OK);
    pump_until(done ? done : [&] { return finished(log_); }, std::chrono::seconds(30));
  }

  fs::path dir_, log_, script_;
  HMODULE dll_ = nullptr;
  CreateEnvironment create_ = nullptr;
  HWND window_ = nullptr;
  Ptr<ICoreWebView2Environment> env_;
  Ptr<ICoreWebView2Controller> controller_;
  Ptr<ICoreWebView2> view_;
  std::vector<std::wstring> requested_;
  std::vector<std::wstring> sources_;
};

TEST_F(StandinRuntime, PlaysTheScriptAgainstAHostAndLogsWhatAWebViewWouldSee) {
  write_script({
      {{"do", "load"}, {"also", {"/assets/missing.png"}}},
      {{"do", "listen"}, {"event", "setup://state"}},
      {{"do", "invoke"}, {"name", "setup_state"}},
      {{"do", "wait"}, {"match", {{"screen", "installing"}}}},
      {{"do", "wait"}, {"match", {{"screen", "done"}}}},
      {{"do", "foreign"}, {"name", "setup_exit"}, {"source", "https://other.example/page.html"}},
      {{"do", "invoke"}, {"name", "setup_retry"}},
      {{"do", "navigate"}, {"uri", "https://other.example/"}},
      {{"do", "navigate"}, {"uri", "https://korvalix.localhost/elsewhere.html"}},
      {{"do", "frameNavigate"}, {"uri", "https://other.example/frame.html"}},
      {{"do", "frameNavigate"}, {"uri", "https://korvalix.localhost/frame.html"}},
      {{"do", "newWindow"}, {"uri", "https://other.example/popup"}},
      {{"do", "minimize"}},
      {{"do", "marker"}, {"name", "end"}},
  });
  host_and_play();
  const auto log = read_log(log_);
  ASSERT_FALSE(log.empty());
  for (const auto& e : of_kind(log, "error")) ADD_FAILURE() << e.dump();
  ASSERT_EQ(of_kind(log, "scriptEnd").size(), 1u);

  // What the host did, as recorded.
  const auto env = of_kind(log, "environment");
  ASSERT_EQ(env.size(), 1u);
  EXPECT_EQ(env[0]["sta"], true);
  EXPECT_EQ(env[0]["checkRunningInstance"], true);
  const auto controller = of_kind(log, "controller");
  ASSERT_EQ(controller.size(), 1u);
  EXPECT_EQ(controller[0]["windowRect"], json({100, 80, 980, 640}));
  EXPECT_EQ(controller[0]["title"], "Korvalix Kurulum");
  EXPECT_EQ(of_kind(log, "background").at(0)["argb"], json({0, 0, 0, 0}));
  EXPECT_EQ(of_kind(log, "background").size(), 1u);  // the half-transparent one was refused
  const auto settings = of_kind(log, "setting");
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0]["name"], "AreDevToolsEnabled");
  EXPECT_EQ(settings[0]["value"], false);
  EXPECT_EQ(of_kind(log, "filter").at(0)["uri"], "https://korvalix.localhost/*");
  EXPECT_EQ(of_kind(log, "script").at(0)["text"], "window.korvalixHost = {};");

  // The page's files, through the host's handler, judged the way a web view judges them.
  std::map<std::string, json> res;
  for (const auto& r : of_kind(log, "resource")) res[r["uri"]] = r;
  const std::string o = "https://korvalix.localhost";
  ASSERT_EQ(res.size(), 7u) << json(of_kind(log, "resource")).dump();
  EXPECT_EQ(res[o + "/setup.html"]["csp"], standin::utf8(kPolicy));
  EXPECT_EQ(res[o + "/setup.html"]["scriptsAtCreation"], 1);
  EXPECT_EQ(res[o + "/setup.html"]["inlineScripts"], 0);
  EXPECT_EQ(res[o + "/assets/app.js"]["typeOk"], true);
  EXPECT_EQ(res[o + "/assets/app.js"]["allowed"], true);
  EXPECT_EQ(res[o + "/assets/plain.js"]["typeOk"], false);
  EXPECT_EQ(res[o + "/assets/app.css"]["context"], "stylesheet");
  EXPECT_EQ(res[o + "/assets/f.woff2"]["context"], "font");  // found inside the style sheet, relative to it
  EXPECT_EQ(res[o + "/assets/f.woff2"]["allowed"], true);
  EXPECT_EQ(res["https://img.other.example/x.png"]["handled"], false);  // outside the filter
  EXPECT_EQ(res["https://img.other.example/x.png"]["allowed"], nullptr);
  EXPECT_EQ(res[o + "/assets/missing.png"]["status"], 404);
  EXPECT_EQ(requested_.front(), L"/setup.html");

  // Commands and events: the reply to setup_state, the waited events, the foreign command delivered
  // with its own source (the host dropped it: no reply to its id, while the next command's came).
  const auto replies = of_kind(log, "reply");
  std::map<int, json> by_id;
  for (const auto& r : replies) by_id[r["id"]] = r;
  const auto invokes = of_kind(log, "invoke");
  ASSERT_EQ(invokes.size(), 2u);
  EXPECT_EQ(by_id[invokes[0]["id"]]["value"], json({{"screen", "welcome"}}));
  const auto foreign = of_kind(log, "foreign");
  ASSERT_EQ(foreign.size(), 1u);
  EXPECT_FALSE(by_id.contains(foreign[0]["id"]));
  EXPECT_TRUE(by_id.contains(invokes[1]["id"]));
  EXPECT_NE(std::find(sources_.begin(), sources_.end(), L"https://other.example/page.html"), sources_.end());
  EXPECT_EQ(of_kind(log, "event").size(), 3u);
  EXPECT_EQ(of_kind(log, "matched").size(), 2u);

  // Navigations and windows the host must refuse; this host let one of its own paths through.
  const auto nav = of_kind(log, "navigationStarting");
  ASSERT_EQ(nav.size(), 3u);
  EXPECT_EQ(nav[0]["initial"], true);
  EXPECT_EQ(nav[0]["cancelled"], false);
  EXPECT_EQ(nav[1]["cancelled"], true);
  EXPECT_EQ(nav[2]["cancelled"], false);
  // A frame's navigations go to the host's frame handler, not to the document's.
  const auto frames = of_kind(log, "frameNavigationStarting");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["cancelled"], true);
  EXPECT_EQ(frames[1]["cancelled"], false);
  EXPECT_EQ(of_kind(log, "newWindow").at(0)["handled"], true);
  EXPECT_EQ(of_kind(log, "newWindow").at(0)["windowGiven"], false);

  // The minimize message reached the host, and the page saw the window go down.
  const auto window = of_kind(log, "window");
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0]["iconic"], true);
  EXPECT_EQ(of_kind(log, "marker").at(0)["name"], "end");
}

// A state that settled before the page listened comes to it only as setup_state's reply: a wait
// takes that reply as it takes an event (this script never listens, so no event comes).
TEST_F(StandinRuntime, AWaitIsMetByTheStateInTheSetupStateReply) {
  write_script({
      {{"do", "load"}},
      {{"do", "invoke"}, {"name", "setup_state"}},
      {{"do", "wait"}, {"match", {{"screen", "welcome"}}}, {"timeout", 5}},
      {{"do", "marker"}, {"name", "end"}},
  });
  host_and_play();
  const auto log = read_log(log_);
  for (const auto& e : of_kind(log, "error")) ADD_FAILURE() << e.dump();
  EXPECT_TRUE(of_kind(log, "event").empty());
  ASSERT_EQ(of_kind(log, "matched").size(), 1u);
  EXPECT_EQ(of_kind(log, "matched")[0]["state"], json({{"screen", "welcome"}}));
  EXPECT_EQ(of_kind(log, "marker").size(), 1u);
}

// The engine's side of the relay, played by the test on loopback: it sees the lines the runtime
// sends and sends what an engine would.
class FakeEngine {
 public:
  FakeEngine() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 1);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    reader_ = std::thread([this] {
      peer_ = accept(listener_, nullptr, nullptr);
      std::string buffer;
      char chunk[65536];
      for (int got; (got = recv(peer_, chunk, sizeof chunk, 0)) > 0;) {
        buffer.append(chunk, got);
        for (size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
          std::lock_guard lock(mutex_);
          lines_.push_back(json::parse(buffer.substr(0, end)));
        }
      }
    });
  }
  ~FakeEngine() {
    // Closing both ends the reader's accept or recv.
    closesocket(listener_);
    closesocket(peer_);
    reader_.join();
  }
  std::wstring address() const { return L"127.0.0.1:" + std::to_wstring(port_); }
  void send(const json& m) {
    const std::string line = m.dump() + "\n";
    ::send(peer_, line.data(), static_cast<int>(line.size()), 0);
  }
  std::vector<json> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The runtime's answer to the question with this id, the host's message loop running meanwhile.
  json answer(int id) {
    json found;
    pump_until([&] {
      for (const auto& l : lines())
        if (l["t"] == "answer" && l["id"] == id) found = l;
      return !found.is_null();
    }, std::chrono::seconds(10));
    return found;
  }

 private:
  SOCKET listener_ = INVALID_SOCKET, peer_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<json> lines_;
};

std::string decode_base64(const std::string& text) {
  DWORD size = 0;
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr);
  std::string out(size, '\0');
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                       reinterpret_cast<BYTE*>(out.data()), &size, nullptr, nullptr);
  return out;
}

TEST_F(StandinRuntime, ARelayCarriesTheHostsCallsVerdictsAndResponsesUnchanged) {
  FakeEngine engine;
  SetEnvironmentVariableW(L"KORVALIX_STANDIN_RELAY", engine.address().c_str());
  auto sent = [&](const std::string& t) {
    std::vector<json> r;
    for (const auto& l : engine.lines())
      if (l["t"] == t) r.push_back(l);
    return r;
  };
  host_and_play([&] { return !sent("navigate").empty(); });
  SetEnvironmentVariableW(L"KORVALIX_STANDIN_RELAY", nullptr);

  // The host's calls, in the order it made them.
  std::vector<std::string> order;
  for (const auto& l : engine.lines()) order.push_back(l["t"]);
  EXPECT_EQ(order, (std::vector<std::string>{"background", "bounds", "script", "navigate"}));
  EXPECT_EQ(sent("script").at(0)["text"], "window.korvalixHost = {};");
  EXPECT_EQ(sent("navigate").at(0)["uri"], "https://korvalix.localhost/setup.html");
  EXPECT_EQ(sent("bounds").at(0)["rect"], json({0, 0, 880, 560}));

  // Navigation verdicts: the host refuses another origin.
  engine.send({{"t", "navigationStarting"}, {"id", 1}, {"uri", "https://korvalix.localhost/setup.html"}});
  engine.send({{"t", "navigationStarting"}, {"id", 2}, {"uri", "https://other.example/"}});
  EXPECT_EQ(engine.answer(1)["cancel"], false);
  EXPECT_EQ(engine.answer(2)["cancel"], true);

  // Responses exactly as the host's handler gave them: status, headers, every byte of the body.
  engine.send({{"t", "request"}, {"id", 3}, {"uri", "https://korvalix.localhost/setup.html"}, {"context", "document"},
               {"mainDocument", true}, {"headers", {{"Accept", "text/html"}}}});
  engine.send({{"t", "request"}, {"id", 4}, {"uri", "https://korvalix.localhost/assets/all-bytes.png"}, {"context", "image"}});
  engine.send({{"t", "request"}, {"id", 5}, {"uri", "https://korvalix.localhost/assets/none.png"}, {"context", "image"}});
  engine.send({{"t", "request"}, {"id", 6}, {"uri", "https://other.example/x.png"}, {"context", "image"}});
  const json html = engine.answer(3);
  EXPECT_EQ(html["status"], 200);
  EXPECT_EQ(html["headers"], json::array({json::array({"Content-Type", "text/html; charset=utf-8"}),
                                          json::array({"Content-Security-Policy", standin::utf8(kPolicy)})}));
  EXPECT_EQ(decode_base64(html["body"]), kFiles.at(L"/setup.html").body);
  const json bytes = engine.answer(4);
  EXPECT_EQ(bytes["status"], 200);
  EXPECT_EQ(decode_base64(bytes["body"]), kFiles.at(L"/assets/all-bytes.png").body);
  EXPECT_EQ(engine.answer(5)["status"], 404);
  EXPECT_EQ(engine.answer(6)["handled"], false);  // outside the host's filter
  EXPECT_EQ(requested_, (std::vector<std::wstring>{L"/setup.html", L"/assets/all-bytes.png", L"/assets/none.png"}));

  // Messages with the sender's address: the page's reach the host and its answers come back in order;
  // another origin's gets nothing.
  engine.send({{"t", "message"}, {"source", "https://other.example/setup.html"},
               {"json", json{{"kind", "invoke"}, {"id", 7}, {"name", "setup_exit"}}.dump()}});
  engine.send({{"t", "message"}, {"source", "https://korvalix.localhost/setup.html"},
               {"json", json{{"kind", "listen"}, {"id", 8}, {"event", "setup://state"}}.dump()}});
  pump_until([&] { return sent("post").size() >= 4; }, std::chrono::seconds(10));
  const auto posts = sent("post");
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(json::parse(posts[0]["json"].get<std::string>()), json({{"kind", "reply"}, {"id", 8}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(json::parse(posts[3]["json"].get<std::string>())["payload"], json({{"screen", "done"}}));
  EXPECT_EQ(sources_, (std::vector<std::wstring>{L"https://other.example/setup.html", L"https://korvalix.localhost/setup.html"}));

  // A new window: the host handles it and gives none.
  engine.send({{"t", "newWindow"}, {"id", 9}, {"uri", "https://other.example/popup"}, {"userInitiated", true}});
  const json popup = engine.answer(9);
  EXPECT_EQ(popup["handled"], true);
  EXPECT_EQ(popup["windowGiven"], false);
  for (const auto& e : of_kind(read_log(log_), "error")) ADD_FAILURE() << e.dump();
}

TEST_F(StandinRuntime, AStepThatTimesOutIsLoggedAsAnErrorAndEndsTheScript) {
  write_script({
      {{"do", "load"}},
      {{"do", "wait"}, {"match", {{"screen", "never"}}}, {"timeout", 0.3}},
      {{"do", "marker"}, {"name", "not reached"}},
  });
  host_and_play();
  const auto log = read_log(log_);
  const auto errors = of_kind(log, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["do"], "wait");
  EXPECT_EQ(errors[0]["message"], "timed out");
  EXPECT_TRUE(of_kind(log, "marker").empty());
  EXPECT_TRUE(of_kind(log, "scriptEnd").empty());
}

}  // namespace
