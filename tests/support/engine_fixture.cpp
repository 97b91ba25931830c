/*
 * Builds the test engine. It assembles a FlowState with fixed paths and nothing installed, the
 * fake platform and shell, and an HTTP client whose download hosts lead to a bound but unlistening
 * loopback port, all wrapped into the SetupApp that command() passes to the dispatcher. The
 * refusing socket is kept by the engine for its lifetime. LockHolder runs a coroutine on the
 * runtime that takes the job lock and keeps it until release(). A Gate lets the constructor wait
 * for the coroutine to hold the lock, and a promise lets release() wait for it to finish.
 */
#include "engine_fixture.h"

#include <thread>

#include <fmt/format.h>

#include "commands.h"
#include "endpoints.h"
#include "http_client.h"
#include "net.h"

namespace korvalix::testing {

Timings test_timings() {
  Timings t;
  // Ten minutes, far beyond the seconds-long limits the test helpers wait.
  t.retry_delay = std::chrono::minutes(10);
  t.launch_exit_delay = std::chrono::milliseconds(20);
  t.platform.kill_timeout = std::chrono::milliseconds(50);
  t.platform.store_remove_timeout = std::chrono::milliseconds(200);
  return t;
}

namespace {

// A loopback port bound but never listening: connections to it are refused at once, and nothing else
// can take it while the engine lives.
struct RefusingPort {
  asio::io_context io;
  asio::ip::tcp::socket socket{io};
  RefusingPort() {
    // Bound without listen: connects are refused, and port 0 lets the system pick the port.
    socket.open(asio::ip::tcp::v4());
    socket.bind({asio::ip::address_v4::loopback(), 0});
  }
  unsigned short port() const { return socket.local_endpoint().port(); }
};

std::shared_ptr<HttpClient> loopback_client(const RefusingPort& refusing) {
  HttpSettings s = cdn_client_settings(cdn_redirect_policy);
  // Proxies are cleared so the connect_to entries alone decide where the download hosts go.
  s.http_proxy.reset();
  s.https_proxy.reset();
  s.connect_to.clear();
  for (const std::string_view host : {settings::download_host_primary, settings::download_host_secondary})
    s.connect_to.push_back(fmt::format("{}:443:127.0.0.1:{}", host, refusing.port()));
  return std::make_shared<HttpClient>(std::move(s));
}

}  // namespace

Engine::Engine(Timings timings, std::string default_location) {
  auto refusing = std::make_shared<RefusingPort>();
  // The client holds only the port number, so the engine keeps the socket bound by holding it
  // here.
  refusing_port_ = refusing;
  auto published = std::make_shared<PublishedState>();
  auto control = std::make_shared<JobControl>();
  auto runtime = std::make_shared<Runtime>(timings);
  auto flow = std::make_shared<JobLock>(FlowState{
      .state = initial_setup_state(default_location),
      .download_dir = "/nonexistent-temp/Korvalix-Setup",
      .default_install_dir = path_from_text(default_location),
      .install_source = InstallSource::Direct,
      .installed_app = std::nullopt,
      .store = std::nullopt,
      .manifest = std::nullopt,
      .pending = std::nullopt,
      .last_job = std::nullopt,
      .platform = platform,
      .cdn_client = loopback_client(*refusing),
      .publisher = StatePublisher(shell, published),
      .control = control,
      .runtime = runtime,
  });
  app = SetupApp{flow, control, published, std::make_shared<std::atomic<bool>>(false), platform, runtime};
}

Engine::~Engine() {
  // Tasks still queued (a test that holds the lock) are left behind with the stopped runtime.
  app.runtime->shutdown();
}

std::shared_ptr<Answer> Engine::command(std::string_view name, const nlohmann::json& args, bool* known) {
  auto answer = std::make_shared<Answer>();
  // Returns whether the name is known; the answer is filled in through capture, possibly later on
  // another thread.
  const bool k = command_dispatcher(app, shell, name, args, capture(answer));
  if (known) *known = k;
  return answer;
}

std::vector<nlohmann::json> Engine::states() {
  std::vector<nlohmann::json> out;
  // Each recorded payload is parsed, so a payload that is not JSON makes parse throw.
  for (const auto& s : shell->states()) out.push_back(nlohmann::json::parse(s));
  return out;
}

LockHolder::LockHolder(const SetupApp& app)
    : release_(std::make_shared<Notification>()), acquired_(std::make_shared<Gate>()) {
  auto release = release_;
  auto acquired = acquired_;
  auto lock = app.flow;
  spawn_task(app.runtime->executor(),
             [](std::shared_ptr<JobLock> lock, std::shared_ptr<Notification> release, std::shared_ptr<Gate> acquired,
                std::shared_ptr<std::promise<void>> ended) -> asio::awaitable<void> {
               auto waiter = release->subscribe(co_await asio::this_coro::executor);
               {
                 co_await lock->acquire();
                 FlowGuard guard = lock->adopt();
                 // Opening before passing makes pass mark entered and return at once, waking the
                 // constructor's wait_entered without blocking this task.
                 acquired->open();
                 acquired->pass();
                 // Waits for release()'s notify_all, bounded at an hour; the guard then leaves
                 // scope and frees the lock before ended is set.
                 co_await waiter->wait_for(std::chrono::hours(1));
               }
               ended->set_value();
             }(lock, release, acquired, ended_));
  // Returns once the task holds the lock, or after wait_entered's default limit.
  acquired_->wait_entered();
}

void LockHolder::release() {
  // release_ is reset on the first call, so a later call, such as the destructor's after an
  // explicit release, does nothing.
  if (!release_) return;
  release_->notify_all();
  release_.reset();
  // Waits at most 20 seconds for the task to leave its scope and set ended.
  ended_->get_future().wait_for(std::chrono::seconds(20));
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is checked before the deadline, so even a zero limit checks it once; it is
  // polled every millisecond.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace korvalix::testing
