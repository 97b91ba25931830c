#pragma once
// The host core both window shells share: everything between the page's bridge (bridge.js) and
// the engine. A shell hands it each web message with the sender's origin, and gives it the few
// calls that are its web view's own; the core parses the message, checks the sender and the
// permission, routes it and replies. One message form for both shells:
//
//   page -> host  {"kind":"invoke","id":N,"name":"setup_state","args":{}}
//                 {"kind":"listen","id":N,"event":"setup://state"}
//                 {"kind":"minimize","id":N}   {"kind":"drag","id":N}
//                 {"kind":"drawn","id":N,"ask":A}
//   host -> page  {"kind":"reply","id":N,"ok":true,"value":<JSON>}
//                 {"kind":"reply","id":N,"ok":false,"error":"<text>"}
//                 {"kind":"event","event":"setup://state","payload":<JSON>}
//                 {"kind":"draw","ask":A}
//
// "draw" asks the page to say ("drawn" with the same ask) once it has drawn everything it was sent
// before; a page that cannot be seen says so at once.
//
// Messages are untrusted input: a malformed one is refused (with a rejection when it carries a
// usable id, silently otherwise), one from another origin gets no answer at all, and no
// exception leaves the core.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_context.h"
#include "shell/callback_guard.h"
#include "shell/web_view_shell.h"

namespace korvalix {

// A page message larger than this is dropped unread.
inline constexpr std::size_t MAX_PAGE_MESSAGE_BYTES = 8u << 20;
// The page's messages are a few levels deep (the message, its arguments, the install options). One
// nested deeper than this is refused while it is read, before its deep parts become values: every
// walk over such a value (a copy, a comparison, a dump) would recurse through the main thread's stack.
inline constexpr int MAX_PAGE_MESSAGE_DEPTH = 16;

// A JSON string literal, which is also a valid JavaScript string literal; text that is not UTF-8
// is replaced, never thrown at.
std::string json_string(std::string_view text);

// Closures queued from any thread and run on the main thread in the order they were queued.
class MainQueue {
 public:
  // Queues `fn`. True when the main loop has to be woken to drain (no drain was pending).
  bool push(std::function<void()> fn);
  // Runs what is queued, and what gets queued meanwhile. A closure that throws is reported and
  // the others still run. Main thread only.
  void drain() noexcept;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_pending_ = false;
};

// One window's page as the core sees it; a shell's window entry derives from it. Main thread only.
class HostedPage {
 public:
  explicit HostedPage(std::string label) : label_(std::move(label)) {}
  HostedPage(const HostedPage&) = delete;
  HostedPage& operator=(const HostedPage&) = delete;
  virtual ~HostedPage() = default;

  const std::string& label() const { return label_; }

  // The web view's own calls. `post_to_page` hands one JSON message to the current document.
  virtual void post_to_page(const std::string& message) = 0;
  virtual void minimize() = 0;
  virtual void start_drag() = 0;

 private:
  friend class PageHost;
  std::string label_;
  std::set<std::string> listening_;  // events the current document listens to
  std::uint64_t document_ = 0;       // counts the window's documents: a reply to an older one is dropped
};

// A file of the page as the web view gets it: 200 with the body and its type (an HTML page also
// with its completed content security policy), or 404 with nothing.
struct PageResponse {
  int status = 404;
  std::string content_type;
  std::string body;
  std::string policy;  // empty but for HTML
};

class PageHost {
 public:
  using Command = decltype(ShellHandlers::command);
  // Runs a closure on the main thread, from any thread; false when the loop cannot be reached.
  using Post = std::function<bool(std::function<void()>)>;

  PageHost(const AppContext& context, Command command, Post post);
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // The window's page takes part in events from now on. Main thread.
  void add_page(HostedPage& page);
  // A new document in the window: it starts without listeners, and what was meant for the old
  // one no longer reaches it. Main thread.
  void document_started(HostedPage& page) noexcept;

  // One web message `text` from the document in `page`, whose security origin (or address) the
  // web view reports as `sender`. Main thread; never throws.
  void message_received(HostedPage& page, std::string_view text, std::string_view sender,
                        const AppHandle& app) noexcept;

  // Sends an event to every page listening to it, in call order. Any thread.
  void emit(std::string_view event, std::string payload);

  // Calls `done` on the main thread once every page that listens to events has drawn what it was
  // sent before this call (at once when none listens, or when the main loop is gone). A page that
  // stops answering holds it back: the caller bounds its wait. Any thread.
  void when_drawn(std::function<void()> done);

  // The one navigation rule: may a frame of the window go to `uri`? A refusal is logged.
  bool navigation_allowed(std::string_view uri) const noexcept;
  // Every new window is refused; logged.
  void new_window_refused(std::string_view uri) const noexcept;

  // The answer to the web view's request for `uri`.
  PageResponse page_response(std::string_view uri) const;

  const AppContext& context() const { return context_; }

 private:
  void dispatch(HostedPage& page, std::string_view text, std::string_view sender, const AppHandle& app);
  void reply(HostedPage& page, std::uint64_t document, const std::string& id, bool ok, const std::string& text);
  // The page has drawn up to the ask `ask`; runs the waits it was the last one to answer.
  void page_drawn(const HostedPage& page, std::uint64_t ask);
  friend struct PendingReply;

  struct DrawnWait {
    std::uint64_t ask;
    std::vector<const HostedPage*> pages;  // still to answer
    std::function<void()> done;
  };

  const AppContext& context_;
  Command command_;
  Post post_;
  std::vector<HostedPage*> pages_;
  std::uint64_t last_ask_ = 0;
  std::vector<DrawnWait> drawn_waits_;  // in ask order
};

// Logs one line on standard error with the shell's prefix; never throws.
void log_shell(std::string_view what) noexcept;

}  // namespace korvalix
