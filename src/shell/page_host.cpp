/*
 * Implements the shared host core. dispatch checks each page message (origin, size, depth, id,
 * kind, permission) and routes it, and every answer goes through a PendingReply stamped with the
 * page's document counter, so a reply to a replaced document is dropped. emit, when_drawn and the
 * replies run their work through post_, which keeps pages_, listening_ and drawn_waits_ on the
 * main thread. when_drawn sends a numbered draw ask to listening pages and keeps a DrawnWait until
 * each has answered with that ask or a later one. page_response serves packaged assets and adds
 * the completed policy for HTML.
 */
#include "shell/page_host.h"

#include <atomic>
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "shell/page_origin.h"

namespace korvalix {

using nlohmann::json;

std::string json_string(std::string_view text) {
  // Uses no indentation and keeps non-ASCII as UTF-8; invalid UTF-8 is replaced by U+FFFD instead
  // of throwing.
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

void log_refused(std::string_view what, std::string_view uri) noexcept {
  // Building the string can throw, and the catch keeps the noexcept promise.
  try {
    log_shell(std::string(what) + " reddedildi: " + std::string(uri));
  } catch (...) {
  }
}

}  // namespace

void log_shell(std::string_view what) noexcept {
  // %.*s prints exactly size bytes because a string_view need not end in NUL; the flush makes each
  // line appear at once.
  std::fprintf(stderr, "[kurulum] %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
}

// ---- MainQueue ----

bool MainQueue::push(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(fn));
  // Only the push that finds no drain pending returns true, so the loop is woken once per batch.
  if (drain_pending_) return false;
  drain_pending_ = true;
  return true;
}

void MainQueue::drain() noexcept {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        // This is cleared under the lock when the queue is seen empty, so a racing push returns
        // true and schedules a new drain.
        drain_pending_ = false;
        return;
      }
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // The closure runs outside the lock, so it can push more work without deadlocking.
    guard_callback("ana iş parçacığı işi", fn);
  }
}

// ---- PageHost ----

// One page message waiting for its answer: answered once, from any thread, on the main thread.
// Dropped without an answer, it still settles the page's promise.
struct PendingReply {
  PageHost* host;
  HostedPage* page;
  std::uint64_t document;
  std::string id;  // as the page sent it, as JSON
  std::atomic<bool> answered{false};

  PendingReply(PageHost* h, HostedPage* p, std::uint64_t d, std::string i)
      : host(h), page(p), document(d), id(std::move(i)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(bool ok, std::string text) {
    // exchange makes only the first answer count, even when the responder and the destructor race
    // on different threads.
    if (answered.exchange(true)) return;
    // The fields are copied into the closure because this object may be gone before the main
    // thread runs it.
    host->post_([host = host, page = page, document = document, id = id, ok, text = std::move(text)] {
      host->reply(*page, document, id, ok, text);
    });
  }

  ~PendingReply() {
    // A request dropped unanswered, such as a command that never calls its responder, still
    // rejects the page's promise.
    if (answered) return;
    try {
      answer(false, "yanıt verilmedi");
    } catch (...) {
    }
  }
};

PageHost::PageHost(const AppContext& context, Command command, Post post)
    : context_(context), command_(std::move(command)), post_(std::move(post)) {}

void PageHost::add_page(HostedPage& page) { pages_.push_back(&page); }

void PageHost::document_started(HostedPage& page) noexcept {
  page.listening_.clear();
  // Bumping the counter makes reply drop every answer still in flight. page_drawn with last_ask_
  // then releases this page from every pending draw wait.
  ++page.document_;
  // The old document's answers will not come; the new one has been sent nothing yet.
  guard_callback("yeni belge", [&] { page_drawn(page, last_ask_); });
}

void PageHost::message_received(HostedPage& page, std::string_view text, std::string_view sender,
                                const AppHandle& app) noexcept {
  guard_callback("sayfa iletisi", [&] { dispatch(page, text, sender, app); });
}

void PageHost::dispatch(HostedPage& page, std::string_view text, std::string_view sender, const AppHandle& app) {
  // Judged by the document that sent it, not by where the window is now: anything but the
  // program's own page gets no answer at all.
  if (!is_app_origin(sender)) return log_shell("başka bir kökenden gelen ileti yok sayıldı");
  if (text.size() > MAX_PAGE_MESSAGE_BYTES) return log_shell("çok büyük sayfa iletisi yok sayıldı");
  // The reader itself keeps its nesting on the heap; what lies deeper than the limit is read past and
  // never built, and the message is then refused as a whole.
  bool too_deep = false;
  // With exceptions off, a syntax error yields a discarded value, which the is_object check
  // refuses. Returning false skips the container that opens at the limit and flags the message.
  const json msg = json::parse(
      text,
      [&too_deep](int depth, json::parse_event_t event, json&) {
        if (event != json::parse_event_t::object_start && event != json::parse_event_t::array_start) return true;
        if (depth < MAX_PAGE_MESSAGE_DEPTH) return true;  // `depth`: the levels around this one
        too_deep = true;
        return false;
      },
      false);
  if (!msg.is_object()) return log_shell("geçersiz sayfa iletisi yok sayıldı");
  const auto id = msg.find("id");
  // Without an integer id there is nothing to address a reply to, so these refusals are only
  // logged.
  if (id == msg.end() || !id->is_number_integer()) return log_shell("kimliksiz sayfa iletisi yok sayıldı");

  // From here every path answers through pending. The id is kept as its JSON text and pasted back
  // verbatim.
  auto pending = std::make_shared<PendingReply>(this, &page, page.document_, id->dump());
  auto reject = [&](const std::string& why) { pending->answer(false, why); };
  auto done = [&] { pending->answer(true, "null"); };
  // This is checked only now, so an over-deep message with a usable id still gets a rejection.
  if (too_deep) return reject("çok derin ileti");

  const auto kind = msg.find("kind");
  if (kind == msg.end() || !kind->is_string()) return reject("geçersiz ileti");
  const std::string& k = kind->get_ref<const std::string&>();
  const PagePermissions& perms = context_.permissions;
  const std::string& label = page.label();

  if (k == "invoke") {
    const auto name = msg.find("name");
    if (name == msg.end() || !name->is_string()) return reject("geçersiz komut");
    const std::string& n = name->get_ref<const std::string&>();
    if (!page_may(perms, label, true, PageOperation::Command)) return reject("komuta izin verilmedi: " + n);
    static const json no_args = json::object();
    const auto args = msg.find("args");
    if (args != msg.end() && !args->is_object()) return reject("geçersiz komut argümanları: " + n);
    // Both callbacks share pending, so the command may answer later and from any thread.
    Responder respond{[pending](std::string value) { pending->answer(true, std::move(value)); },
                      [pending](std::string error) { pending->answer(false, std::move(error)); }};
    // A missing command handler counts as an unknown command.
    const bool known = command_ && command_(app, n, args != msg.end() ? *args : no_args, std::move(respond));
    if (!known) reject("komut bulunamadı: " + n);
    return;
  }
  if (k == "listen") {
    const auto event = msg.find("event");
    if (event == msg.end() || !event->is_string()) return reject("geçersiz olay");
    const std::string& e = event->get_ref<const std::string&>();
    if (!page_may(perms, label, true, PageOperation::Listen, e)) return reject("olay dinlemeye izin verilmedi");
    page.listening_.insert(e);
    return done();
  }
  if (k == "minimize") {
    if (!page_may(perms, label, true, PageOperation::Minimize)) return reject("küçültmeye izin verilmedi");
    page.minimize();
    return done();
  }
  if (k == "drawn") {
    const auto ask = msg.find("ask");
    if (ask == msg.end() || !ask->is_number_unsigned()) return reject("geçersiz çizim yanıtı");
    // One ask settles every wait with that number or a lower one.
    page_drawn(page, ask->get<std::uint64_t>());
    return done();
  }
  if (k == "drag") {
    if (!page_may(perms, label, true, PageOperation::StartDragging)) return reject("sürüklemeye izin verilmedi");
    page.start_drag();
    return done();
  }
  reject("bilinmeyen ileti");
}

void PageHost::reply(HostedPage& page, std::uint64_t document, const std::string& id, bool ok,
                     const std::string& text) {
  if (page.document_ != document) return;  // that document is gone; its successor never asked
  std::string message = R"({"kind":"reply","id":)" + id;
  // On success the text is already JSON and is inserted raw; an error is plain text and gets
  // quoted.
  message += ok ? R"(,"ok":true,"value":)" + text : R"(,"ok":false,"error":)" + json_string(text);
  message += '}';
  page.post_to_page(message);
}

void PageHost::emit(std::string_view event, std::string payload) {
  // The event is copied because the view may not outlive the call. listening_ is read on the main
  // thread.
  post_([this, event = std::string(event), payload = std::move(payload)] {
    std::string message;
    for (HostedPage* page : pages_) {
      if (!page->listening_.contains(event)) continue;
      // The message is built once, and only when some page listens.
      if (message.empty()) message = R"({"kind":"event","event":)" + json_string(event) + R"(,"payload":)" + payload + "}";
      page->post_to_page(message);
    }
  });
}

void PageHost::when_drawn(std::function<void()> done) {
  // Called once, whether from the main loop or, when that is gone, from here.
  struct Once {
    std::atomic<bool> called{false};
    std::function<void()> fn;
    void operator()() {
      if (!called.exchange(true) && fn) fn();
    }
  };
  auto once = std::make_shared<Once>();
  once->fn = std::move(done);
  const bool posted = post_([this, once] {
    // Each posted call takes the next ask, and only pages with at least one listener are asked and
    // waited for.
    DrawnWait wait{++last_ask_, {}, [once] { (*once)(); }};
    const std::string message = R"({"kind":"draw","ask":)" + std::to_string(wait.ask) + "}";
    for (HostedPage* page : pages_) {
      if (page->listening_.empty()) continue;
      wait.pages.push_back(page);
      page->post_to_page(message);
    }
    if (wait.pages.empty()) return wait.done();
    // Asks grow with each post, so drawn_waits_ stays in ask order.
    drawn_waits_.push_back(std::move(wait));
  });
  // No loop to draw on any more: nothing will be drawn that is not already.
  if (!posted) (*once)();
}

void PageHost::page_drawn(const HostedPage& page, std::uint64_t ask) {
  std::vector<std::function<void()>> finished;
  std::erase_if(drawn_waits_, [&](DrawnWait& w) {
    // With waits for asks 3 and 5, a "drawn" with ask 4 removes the page from wait 3 only.
    if (w.ask > ask) return false;
    std::erase(w.pages, &page);
    if (!w.pages.empty()) return false;
    finished.push_back(std::move(w.done));
    return true;
  });
  // The callbacks run after erase_if has finished, so one that calls back into the host does not
  // alter drawn_waits_ during the walk.
  for (auto& done : finished) done();
}

bool PageHost::navigation_allowed(std::string_view uri) const noexcept {
  try {
    // A throw from the rule counts as a refusal.
    if (may_navigate_to(uri, context_.assets)) return true;
  } catch (...) {
  }
  log_refused("gezinme", uri);
  return false;
}

void PageHost::new_window_refused(std::string_view uri) const noexcept { log_refused("yeni pencere", uri); }

PageResponse PageHost::page_response(std::string_view uri) const {
  PageResponse r;
  const std::optional<std::string> path = asset_path_of_uri(uri);
  const AssetEntry* entry = path ? find_asset(context_.assets, *path) : nullptr;
  // Non-asset URIs and unknown paths keep the default 404.
  if (!entry) return r;
  std::expected<std::string, std::string> body = decompress_asset(*entry);
  if (!body) {
    log_shell("sayfa dosyası açılamadı: " + *path + ": " + body.error());
    return r;
  }
  r.status = 200;
  r.content_type = content_type_for(*path);
  r.body = std::move(*body);
  // starts_with still matches when the type carries parameters after it.
  if (r.content_type.starts_with("text/html")) r.policy = completed_policy_text(context_.csp, context_.assets, *path);
  return r;
}

}  // namespace korvalix
