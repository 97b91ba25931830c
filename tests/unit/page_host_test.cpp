// The host core both shells run: page messages in, replies and events out, in one form. This
// suite runs in the Linux unit suite and in the Windows suite under Wine.
#include "shell/page_host.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/page_origin.h"

namespace korvalix {
namespace {

using nlohmann::json;

class FakePage final : public HostedPage {
 public:
  explicit FakePage(std::string label = std::string(MAIN_WINDOW_LABEL)) : HostedPage(std::move(label)) {}
  void post_to_page(const std::string& message) override { posted.push_back(json::parse(message)); }
  void minimize() override { ++minimized; }
  void start_drag() override { ++dragged; }

  std::vector<json> posted;
  int minimized = 0;
  int dragged = 0;
};

struct Call {
  std::string name;
  json args;
};

// The core with a fake page and a command handler the test steers; this thread is the main thread.
struct Host {
  Host() : context(build_app_context(embedded_assets())) { host.add_page(page); }

  void send(const std::string& text, std::string_view sender = PAGE_ORIGIN) {
    host.message_received(page, text, sender, nullptr);
    queue.drain();
  }
  void send(const json& message, std::string_view sender = PAGE_ORIGIN) { send(message.dump(), sender); }

  // What the handler does with a known command; unset: answers null at once.
  std::function<void(Responder&)> on_command;
  std::vector<Call> calls;

  AppContext context;
  MainQueue queue;
  FakePage page;
  PageHost host{context,
                [this](const AppHandle&, std::string_view name, const json& args, Responder respond) {
                  calls.push_back({std::string(name), args});
                  if (name == "setup_nothing") return false;
                  if (on_command) {
                    on_command(respond);
                  } else {
                    respond.resolve("null");
                  }
                  return true;
                },
                [this](std::function<void()> fn) {
                  queue.push(std::move(fn));
                  return true;
                }};
};

json rejection(int id, const std::string& error) {
  return {{"kind", "reply"}, {"id", id}, {"ok", false}, {"error", error}};
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Replies carry texts from anywhere, and a shell hands messages to the page inside a script: the
// literal must read back as the same text, and bytes that are not UTF-8 are replaced, not thrown at.
TEST(JsonString, QuotesAnyTextAndReplacesBrokenBytes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"line\nnext\t\x01", R"("line\nnext\t\u0001")"},
      {"\xC3\xA7\xFF", "\"\xC3\xA7\xEF\xBF\xBD\""},
      {std::string("a\0b", 3), R"("a\u0000b")"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.want) << c.in;
}

TEST(PageHost, MalformedMessagesAreRefusedAndNeverReachTheEngine) {
  // nullopt: dropped without an answer (nothing to answer to, or not the app's page); else the
  // rejection's text, sent to id 1.
  struct Case {
    std::string text;
    std::optional<std::string> error;
    std::string sender = std::string(PAGE_ORIGIN);
  };
  const std::string big_event(1 << 20, 'e');
  const std::vector<Case> cases = {
      // Not JSON, or not an object.
      {"", std::nullopt},
      {"{", std::nullopt},
      {R"({"kind":"invoke","id":1,)", std::nullopt},
      {"nul", std::nullopt},
      {"\xff\xfe{}", std::nullopt},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {"1", std::nullopt},
      {R"("{\"kind\":\"invoke\"}")", std::nullopt},
      {nested(100000), std::nullopt},
      // No usable id.
      {R"({"kind":"invoke","name":"setup_exit"})", std::nullopt},
      {R"({"kind":"invoke","name":"setup_exit","id":"1"})", std::nullopt},
      {R"({"kind":"invoke","name":"setup_exit","id":null})", std::nullopt},
      {R"({"kind":"invoke","name":"setup_exit","id":1.5})", std::nullopt},
      {R"({"kind":"invoke","name":"setup_exit","id":1e400})", std::nullopt},
      {R"({"kind":"invoke","name":"setup_exit","id":123456789012345678901234567890})", std::nullopt},
      {R"({"kind":"invoke","name":"setup_exit","id":[1]})", std::nullopt},
      // Well formed, from anywhere but the app's page.
      {R"({"kind":"invoke","name":"setup_exit","id":1})", std::nullopt, "null"},
      {R"({"kind":"invoke","name":"setup_exit","id":1})", std::nullopt, ""},
      {R"({"kind":"invoke","name":"setup_exit","id":1})", std::nullopt, "https://other.example/setup.html"},
      {R"({"kind":"invoke","name":"setup_exit","id":1})", std::nullopt, std::string(PAGE_ORIGIN) + ".evil/"},
      // Too big to be read at all.
      {R"({"kind":"invoke","name":"setup_exit","id":1,"args":{"x":")" +
           std::string(MAX_PAGE_MESSAGE_BYTES, 'x') + "\"}}",
       std::nullopt},
      // The kind.
      {R"({"id":1})", "geçersiz ileti"},
      {R"({"id":1,"kind":null})", "geçersiz ileti"},
      {R"({"id":1,"kind":7})", "geçersiz ileti"},
      {R"({"id":1,"kind":["invoke"]})", "geçersiz ileti"},
      {R"({"id":1,"kind":"eval"})", "bilinmeyen ileti"},
      {R"({"id":1,"kind":"Invoke","name":"setup_exit"})", "bilinmeyen ileti"},
      // invoke.
      {R"({"id":1,"kind":"invoke"})", "geçersiz komut"},
      {R"({"id":1,"kind":"invoke","name":null})", "geçersiz komut"},
      {R"({"id":1,"kind":"invoke","name":5})", "geçersiz komut"},
      {R"({"id":1,"kind":"invoke","name":{"n":"setup_exit"}})", "geçersiz komut"},
      {R"({"id":1,"kind":"invoke","name":"setup_exit","args":null})", "geçersiz komut argümanları: setup_exit"},
      {R"({"id":1,"kind":"invoke","name":"setup_exit","args":[]})", "geçersiz komut argümanları: setup_exit"},
      {R"({"id":1,"kind":"invoke","name":"setup_exit","args":"x"})", "geçersiz komut argümanları: setup_exit"},
      {R"({"id":1,"kind":"invoke","name":"setup_exit","args":)" + nested(100000) + "}", "çok derin ileti"},
      // listen: the event must be a text the page may listen to.
      {R"({"id":1,"kind":"listen"})", "geçersiz olay"},
      {R"({"id":1,"kind":"listen","event":null})", "geçersiz olay"},
      {R"({"id":1,"kind":"listen","event":5})", "geçersiz olay"},
      {R"({"id":1,"kind":"listen","event":-1.5})", "geçersiz olay"},
      {R"({"id":1,"kind":"listen","event":true})", "geçersiz olay"},
      {R"({"id":1,"kind":"listen","event":["setup://state"]})", "geçersiz olay"},
      {R"({"id":1,"kind":"listen","event":{"name":"setup://state"}})", "geçersiz olay"},
      {R"({"id":1,"kind":"listen","event":)" + nested(100000) + "}", "çok derin ileti"},
      {R"({"id":1,"kind":"listen","event":"setup://other"})", "olay dinlemeye izin verilmedi"},
      {R"({"id":1,"kind":"listen","event":"SETUP://STATE"})", "olay dinlemeye izin verilmedi"},
      {R"({"id":1,"kind":"listen","event":")" + big_event + "\"}", "olay dinlemeye izin verilmedi"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.text.substr(0, 120) + " from " + c.sender;
    Host h;
    h.send(c.text, c.sender);
    EXPECT_TRUE(h.calls.empty()) << shown;
    EXPECT_EQ(h.page.minimized + h.page.dragged, 0) << shown;
    if (c.error) {
      ASSERT_EQ(h.page.posted.size(), 1u) << shown;
      EXPECT_EQ(h.page.posted[0], rejection(1, *c.error)) << shown;
    } else {
      EXPECT_TRUE(h.page.posted.empty()) << shown;
    }
    // Nothing was registered on the way: the state event reaches nobody.
    h.host.emit("setup://state", R"({"screen":"welcome"})");
    h.queue.drain();
    EXPECT_EQ(h.page.posted.size(), c.error ? 1u : 0u) << shown;
  }
}

// A value `levels` deep: arrays, or objects whose one key is "a".
std::string deep_value(std::size_t levels, bool objects) {
  if (!objects) return nested(levels);
  std::string text;
  text.reserve(levels * 6 + 1);
  for (std::size_t i = 0; i < levels; ++i) text += R"({"a":)";
  text += '1';
  text.append(levels, '}');
  return text;
}

// The page's thirteen commands and the keys each reads, with an extra key none of them reads.
struct CommandKeys {
  const char* name;
  std::vector<const char*> keys;
};
const std::vector<CommandKeys> kCommandKeys = {
    {"setup_state", {"x"}},
    {"setup_install", {"options", "quick", "x"}},
    {"setup_maintain", {"mode", "x"}},
    {"setup_uninstall", {"keepData", "x"}},
    {"setup_retry", {"x"}},
    {"setup_cancel", {"x"}},
    {"setup_close_app_and_continue", {"x"}},
    {"setup_choose_folder", {"current", "x"}},
    {"setup_check_folder", {"path", "x"}},
    {"setup_launch_app", {"x"}},
    {"setup_open_apps_settings", {"x"}},
    {"setup_open_link", {"kind", "x"}},
    {"setup_exit", {"x"}},
};

// A message nested far deeper than the page's own is refused before it reaches the engine, whatever
// command and key it hides in: its values never exist, so nothing can recurse through them.
TEST(PageHost, DeeplyNestedMessagesAreRefusedBeforeTheyBecomeValues) {
  for (const CommandKeys& command : kCommandKeys) {
    for (const char* key : command.keys) {
      for (const bool objects : {false, true}) {
        const std::string shown = std::string(command.name) + " " + key + (objects ? " objects" : " arrays");
        Host h;
        h.send(R"({"kind":"invoke","id":1,"name":")" + std::string(command.name) + R"(","args":{")" + key +
               R"(":)" + deep_value(200000, objects) + "}}");
        EXPECT_TRUE(h.calls.empty()) << shown;
        ASSERT_EQ(h.page.posted.size(), 1u) << shown;
        EXPECT_EQ(h.page.posted[0], rejection(1, "çok derin ileti")) << shown;
      }
    }
  }
  // The other kinds, and a deep value beside the id and the kind.
  for (const std::string& text : {R"({"kind":"listen","id":1,"event":"setup://state","x":)" + deep_value(200000, true) + "}",
                                  R"({"kind":"minimize","id":1,"x":)" + nested(200000) + "}",
                                  R"({"kind":"drag","id":1,"x":)" + deep_value(200000, false) + "}",
                                  R"({"x":)" + deep_value(200000, true) + R"(,"kind":"invoke","id":1,"name":"setup_exit"})"}) {
    Host h;
    h.send(text);
    EXPECT_EQ(h.page.minimized + h.page.dragged, 0) << text.substr(0, 60);
    ASSERT_EQ(h.page.posted.size(), 1u) << text.substr(0, 60);
    EXPECT_EQ(h.page.posted[0], rejection(1, "çok derin ileti")) << text.substr(0, 60);
    h.host.emit("setup://state", R"({"screen":"welcome"})");
    h.queue.drain();
    EXPECT_EQ(h.page.posted.size(), 1u) << "nothing was registered: " << text.substr(0, 60);
  }
  // The limit counts the message itself and its arguments: a value that just fits is handed on whole.
  for (const bool objects : {false, true}) {
    const std::size_t fits = static_cast<std::size_t>(MAX_PAGE_MESSAGE_DEPTH) - 2;
    Host h;
    h.send(R"({"kind":"invoke","id":1,"name":"setup_install","args":{"x":)" + deep_value(fits, objects) + "}}");
    ASSERT_EQ(h.calls.size(), 1u) << objects;
    EXPECT_EQ(h.calls[0].args["x"], json::parse(deep_value(fits, objects))) << objects;
    h.send(R"({"kind":"invoke","id":2,"name":"setup_install","args":{"x":)" + deep_value(fits + 1, objects) + "}}");
    EXPECT_EQ(h.calls.size(), 1u) << objects;
    ASSERT_EQ(h.page.posted.size(), 2u) << objects;
    EXPECT_EQ(h.page.posted[1], rejection(2, "çok derin ileti")) << objects;
  }
}

TEST(PageHost, CommandsAreRoutedAndAnsweredInOneForm) {
  Host h;
  h.on_command = [](Responder& r) { r.resolve(R"({"screen":"welcome","n":[1,2]})"); };
  h.send(json{{"kind", "invoke"}, {"id", 7}, {"name", "setup_state"}, {"args", json::object()}});
  ASSERT_EQ(h.calls.size(), 1u);
  EXPECT_EQ(h.calls[0].name, "setup_state");
  EXPECT_EQ(h.calls[0].args, json::object());
  ASSERT_EQ(h.page.posted.size(), 1u);
  EXPECT_EQ(h.page.posted[0],
            (json{{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", {{"screen", "welcome"}, {"n", {1, 2}}}}}));

  // Arguments as given; missing ones are an empty object.
  h.on_command = nullptr;
  h.send(json{{"kind", "invoke"}, {"id", 8}, {"name", "setup_uninstall"}, {"args", {{"keepData", true}}}});
  h.send(json{{"kind", "invoke"}, {"id", 9}, {"name", "setup_exit"}});
  EXPECT_EQ(h.calls[1].args, (json{{"keepData", true}}));
  EXPECT_EQ(h.calls[2].args, json::object());
  EXPECT_EQ(h.page.posted[2], (json{{"kind", "reply"}, {"id", 9}, {"ok", true}, {"value", nullptr}}));

  h.on_command = [](Responder& r) { r.reject("invalid args `mode` for command `setup_maintain`: \xff"); };
  h.send(json{{"kind", "invoke"}, {"id", 10}, {"name", "setup_maintain"}});
  EXPECT_EQ(h.page.posted[3], rejection(10, "invalid args `mode` for command `setup_maintain`: \xEF\xBF\xBD"));

  h.send(json{{"kind", "invoke"}, {"id", 11}, {"name", "setup_nothing"}});
  EXPECT_EQ(h.page.posted[4], rejection(11, "komut bulunamadı: setup_nothing"));
}

TEST(PageHost, EveryCallIsSettledOnceAndNothingEscapesTheCore) {
  Host h;
  // Answered later from another thread of the engine: the reply comes through the main queue.
  std::optional<Responder> kept;
  h.on_command = [&](Responder& r) { kept = std::move(r); };
  h.send(json{{"kind", "invoke"}, {"id", 1}, {"name", "setup_choose_folder"}});
  EXPECT_TRUE(h.page.posted.empty());
  std::thread([&] {
    kept->resolve("null");
    kept->resolve(R"("twice")");
    kept->reject("and once more");
  }).join();
  kept.reset();
  h.queue.drain();
  ASSERT_EQ(h.page.posted.size(), 1u);
  EXPECT_EQ(h.page.posted[0], (json{{"kind", "reply"}, {"id", 1}, {"ok", true}, {"value", nullptr}}));

  // Dropped without an answer, or a handler that throws: the page's promise is still settled.
  h.on_command = [](Responder&) {};
  h.send(json{{"kind", "invoke"}, {"id", 2}, {"name", "setup_state"}});
  h.on_command = [](Responder&) { throw std::runtime_error("engine fault"); };
  h.send(json{{"kind", "invoke"}, {"id", 3}, {"name", "setup_state"}});
  ASSERT_EQ(h.page.posted.size(), 3u);
  EXPECT_EQ(h.page.posted[1], rejection(2, "yanıt verilmedi"));
  EXPECT_EQ(h.page.posted[2], rejection(3, "yanıt verilmedi"));

  // A closure of the main queue that throws stops there; the next ones still run.
  int ran = 0;
  h.queue.push([] { throw std::runtime_error("fault"); });
  h.queue.push([&] { ++ran; });
  h.queue.drain();
  EXPECT_EQ(ran, 1);
}

TEST(PageHost, EventsReachTheListeningDocumentOnly) {
  Host h;
  h.host.emit("setup://state", R"({"screen":"welcome"})");
  h.queue.drain();
  EXPECT_TRUE(h.page.posted.empty()) << "nobody listens yet";

  h.send(json{{"kind", "listen"}, {"id", 1}, {"event", "setup://state"}});
  h.host.emit("setup://state", R"({"screen":"installing"})");
  h.host.emit("setup://other", R"({})");
  h.queue.drain();
  ASSERT_EQ(h.page.posted.size(), 2u);
  EXPECT_EQ(h.page.posted[0], (json{{"kind", "reply"}, {"id", 1}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(h.page.posted[1],
            (json{{"kind", "event"}, {"event", "setup://state"}, {"payload", {{"screen", "installing"}}}}));

  // A new document: no listeners, and a late answer meant for the old one does not reach it
  // (its ids start again and would settle the wrong call).
  std::optional<Responder> kept;
  h.on_command = [&](Responder& r) { kept = std::move(r); };
  h.send(json{{"kind", "invoke"}, {"id", 2}, {"name", "setup_choose_folder"}});
  h.host.document_started(h.page);
  kept->resolve(R"({"path":"old"})");
  h.host.emit("setup://state", R"({"screen":"done"})");
  h.queue.drain();
  EXPECT_EQ(h.page.posted.size(), 2u);
}

// The host hears when the page has drawn what it was sent: each ask is answered once, by the page's
// answer to it or to a later ask, by a new document, or at once when no page listens.
TEST(PageHost, DrawnAsksAreAnsweredByThePageOnce) {
  Host h;
  int first = 0, second = 0, idle = 0;
  h.host.when_drawn([&] { ++idle; });
  h.queue.drain();
  EXPECT_EQ(idle, 1) << "no page listens: nothing to wait for";
  EXPECT_TRUE(h.page.posted.empty());

  h.send(json{{"kind", "listen"}, {"id", 1}, {"event", "setup://state"}});
  h.host.emit("setup://state", R"({"screen":"doneLaunching"})");
  h.host.when_drawn([&] { ++first; });
  h.host.when_drawn([&] { ++second; });
  h.queue.drain();
  ASSERT_EQ(h.page.posted.size(), 4u);
  EXPECT_EQ(h.page.posted[1]["kind"], "event");
  EXPECT_EQ(h.page.posted[2], (json{{"kind", "draw"}, {"ask", 2}}));
  EXPECT_EQ(h.page.posted[3], (json{{"kind", "draw"}, {"ask", 3}}));

  // Not the app's page, or no usable ask: nothing is answered.
  h.send(json{{"kind", "drawn"}, {"id", 2}, {"ask", 3}}, "https://example.com");
  h.send(json{{"kind", "drawn"}, {"id", 3}, {"ask", "3"}});
  h.send(json{{"kind", "drawn"}, {"id", 4}, {"ask", -1}});
  EXPECT_EQ(h.page.posted.back(), rejection(4, "geçersiz çizim yanıtı"));
  EXPECT_EQ(first + second, 0);

  h.send(json{{"kind", "drawn"}, {"id", 5}, {"ask", 2}});
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(h.page.posted.back(), (json{{"kind", "reply"}, {"id", 5}, {"ok", true}, {"value", nullptr}}));
  // A page that has drawn up to a later ask has drawn what came before it too.
  h.host.when_drawn([&] { ++first; });
  h.queue.drain();
  h.send(json{{"kind", "drawn"}, {"id", 6}, {"ask", 4}});
  h.send(json{{"kind", "drawn"}, {"id", 7}, {"ask", 4}});
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);

  // The document that was asked goes away: its answer will not come.
  h.host.when_drawn([&] { ++second; });
  h.queue.drain();
  h.host.document_started(h.page);
  EXPECT_EQ(second, 2);
}

// Without a loop to run on, the ask is answered where it was made.
TEST(PageHost, DrawnAskWithoutAMainLoopIsAnsweredAtOnce) {
  AppContext context = build_app_context(embedded_assets());
  PageHost host(context, nullptr, [](std::function<void()>) { return false; });
  int done = 0;
  host.when_drawn([&] { ++done; });
  EXPECT_EQ(done, 1);
}

TEST(PageHost, WindowCallsNeedTheMainWindowsGrant) {
  Host h;
  h.send(json{{"kind", "minimize"}, {"id", 1}});
  h.send(json{{"kind", "drag"}, {"id", 2}});
  EXPECT_EQ(h.page.minimized, 1);
  EXPECT_EQ(h.page.dragged, 1);
  EXPECT_EQ(h.page.posted.at(1), (json{{"kind", "reply"}, {"id", 2}, {"ok", true}, {"value", nullptr}}));

  // The grant is for window "main" only.
  AppContext context = build_app_context(embedded_assets());
  MainQueue queue;
  FakePage other("other");
  int commands = 0;
  PageHost host(
      context,
      [&](const AppHandle&, std::string_view, const json&, Responder) {
        ++commands;
        return true;
      },
      [&](std::function<void()> fn) {
        queue.push(std::move(fn));
        return true;
      });
  host.add_page(other);
  for (const char* text : {R"({"kind":"minimize","id":1})", R"({"kind":"drag","id":2})",
                           R"({"kind":"invoke","id":3,"name":"setup_state"})",
                           R"({"kind":"listen","id":4,"event":"setup://state"})"})
    host.message_received(other, text, PAGE_ORIGIN, nullptr);
  queue.drain();
  EXPECT_EQ(other.minimized + other.dragged + commands, 0);
  ASSERT_EQ(other.posted.size(), 4u);
  for (const json& r : other.posted) EXPECT_EQ(r["ok"], false) << r;
}

TEST(PageHost, ServesThePageAndKeepsTheWindowOnIt) {
  Host h;
  const PageResponse html = h.host.page_response(page_address("setup.html"));
  EXPECT_EQ(html.status, 200);
  EXPECT_EQ(html.content_type, "text/html; charset=utf-8");
  EXPECT_NE(html.body.find("id=\"root\""), std::string::npos);
  EXPECT_NE(html.policy.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(html.policy.find("script-src 'self'"), std::string::npos);

  const AssetEntry* script = nullptr;
  for (const AssetEntry& e : h.context.assets.table)
    if (e.path.ends_with(".js")) script = &e;
  ASSERT_NE(script, nullptr);
  const PageResponse js = h.host.page_response(page_address(script->path));
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.content_type, "text/javascript; charset=utf-8");
  EXPECT_TRUE(js.policy.empty());

  for (const std::string& uri : {page_address("nonexistent.html"), std::string("https://other.example/setup.html")})
    EXPECT_EQ(h.host.page_response(uri).status, 404) << uri;

  EXPECT_TRUE(h.host.navigation_allowed(page_address("setup.html")));
  EXPECT_FALSE(h.host.navigation_allowed(page_address(script->path)));
  EXPECT_FALSE(h.host.navigation_allowed(page_address("nonexistent.html")));
  EXPECT_FALSE(h.host.navigation_allowed("https://other.example/"));
}

}  // namespace
}  // namespace korvalix
