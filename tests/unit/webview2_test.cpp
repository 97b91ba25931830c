/*
 * Tests how the WebView2 runtime bootstrap behaves. It covers the percent arithmetic and the timer
 * and click rules of the progress dialog. It covers the ensure_webview2_runtime loop, which checks
 * for the runtime, runs a worker with a shared BootstrapProgress record, shows progress and
 * failure dialogs and retries. It covers the redirect policy for the runtime download. Finally it
 * covers choose_webview2_runtime, which picks a client library from registrations, environment
 * overrides and registry policies. Scripted dialog classes drive the loop: the progress one ticks
 * the shared record until the tick closes it, and the failure one replays queued button ids.
 */
#include "runtime_bootstrap.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "endpoints.h"
#include "platform/runtime_choice.h"

namespace korvalix {
namespace {

// ---- progress dialog behaviour ----

struct RecordingDialog : ProgressDialogControl {
  // Records each call the timer tick makes, so tests can count percent updates, marquee starts and
  // self-closing clicks.
  std::vector<unsigned> percents;
  int marquee_starts = 0;
  int cancel_clicks = 0;
  void set_progress_percent(unsigned p) override { percents.push_back(p); }
  void start_marquee() override { ++marquee_starts; }
  void click_cancel() override { ++cancel_clicks; }
};

// The cases fix floor rounding and a cap: 1 of 3 gives 33, 999 of 1000 gives 99, and 5000 of 1000
// gives 100. A zero total gives 0 rather than dividing by zero.
TEST(BootstrapPercent, RoundsDownAndCapsAtHundred) {
  EXPECT_EQ(bootstrap_percent(0, 1000), 0u);
  EXPECT_EQ(bootstrap_percent(999, 1000), 99u);
  EXPECT_EQ(bootstrap_percent(1, 3), 33u);
  EXPECT_EQ(bootstrap_percent(1000, 1000), 100u);
  EXPECT_EQ(bootstrap_percent(5000, 1000), 100u);
  EXPECT_EQ(bootstrap_percent(5, 0), 0u);
}

// Without a total the tick sets no percent at all, not even 0. With a total of 2000, 500 gives 25
// and 2500 is capped at 100. A download in progress never clicks cancel.
TEST(ProgressDialog, DownloadingMovesTheBarOnlyWithATotal) {
  BootstrapProgress p;
  RecordingDialog d;
  p.downloaded = 500;
  progress_dialog_timer_tick(p, d);  // no total: the bar stays empty
  EXPECT_TRUE(d.percents.empty());
  p.total = 2000;
  progress_dialog_timer_tick(p, d);
  p.downloaded = 2500;
  progress_dialog_timer_tick(p, d);
  EXPECT_EQ(d.percents, (std::vector<unsigned>{25, 100}));
  EXPECT_EQ(d.cancel_clicks, 0);
}

// Two ticks in the Installing phase start the marquee only once, and no percent is set while
// installing.
TEST(ProgressDialog, InstallingStartsTheMarqueeOnce) {
  BootstrapProgress p;
  RecordingDialog d;
  p.phase = BootstrapPhase::Installing;
  progress_dialog_timer_tick(p, d);
  progress_dialog_timer_tick(p, d);
  EXPECT_EQ(d.marquee_starts, 1);
  EXPECT_TRUE(d.percents.empty());
}

// In Done or Failed, two ticks send exactly one close click. A button click in a final phase,
// whether it comes from the tick or from the user, never sets cancel_requested.
TEST(ProgressDialog, FinalPhaseClosesOnceAndItsClickIsNoCancel) {
  for (BootstrapPhase final_phase : {BootstrapPhase::Done, BootstrapPhase::Failed}) {
    BootstrapProgress p;
    RecordingDialog d;
    p.phase = final_phase;
    progress_dialog_timer_tick(p, d);
    progress_dialog_timer_tick(p, d);
    EXPECT_EQ(d.cancel_clicks, 1);
    progress_dialog_button_clicked(p);  // the click the tick sent, or a late user click
    EXPECT_FALSE(p.cancel_requested);
  }
}

// While the phase is not final, a button click counts as the user cancelling.
TEST(ProgressDialog, UserClickBeforeTheCloseIsACancel) {
  BootstrapProgress p;
  p.phase = BootstrapPhase::Installing;
  progress_dialog_button_clicked(p);
  EXPECT_TRUE(p.cancel_requested);
}

// ---- the loop ----

// Drives the progress dialog the way a real one does: timer ticks until the tick closes
// it, or a user click when asked to.
struct FakeDialogs : BootstrapDialogs {
  // When false, show_progress reports that no dialog was shown, and ensure_webview2_runtime must
  // then wait for the worker itself.
  bool progress_shows = true;
  std::deque<bool> user_cancels;  // per attempt: click "İptal" at once
  // Button ids returned by successive failure dialogs. Once the queue is empty, show_failure
  // answers 0.
  std::deque<int> failure_answers;
  // Every record handed to show_progress, one per attempt. Keeping them lets tests check each
  // attempt's counter and cancel flag afterwards.
  std::vector<std::shared_ptr<BootstrapProgress>> records;
  int failures_shown = 0;

  // After a user cancel it returns at once without waiting. Otherwise it ticks until the tick's
  // close click arrives, which happens only after the worker moves the shared record to Done or
  // Failed.
  bool show_progress(const std::shared_ptr<BootstrapProgress>& progress) override {
    records.push_back(progress);
    if (!progress_shows) return false;
    bool cancel = !user_cancels.empty() && user_cancels.front();
    if (!user_cancels.empty()) user_cancels.pop_front();
    // Sends the tick's close click through progress_dialog_button_clicked, as a real button would,
    // and then ends the tick loop.
    struct Closer : ProgressDialogControl {
      BootstrapProgress* p;
      bool closed = false;
      void set_progress_percent(unsigned) override {}
      void start_marquee() override {}
      void click_cancel() override {
        progress_dialog_button_clicked(*p);
        closed = true;
      }
    } control;
    control.p = progress.get();
    // The click happens before any final phase, so it sets cancel_requested on the shared record.
    if (cancel) {
      progress_dialog_button_clicked(*progress);
      return true;
    }
    while (!control.closed) {
      progress_dialog_timer_tick(*progress, control);
      // Yields so that the worker thread can advance the record between ticks.
      std::this_thread::yield();
    }
    return true;
  }
  int show_failure() override {
    ++failures_shown;
    if (failure_answers.empty()) return 0;
    int a = failure_answers.front();
    failure_answers.pop_front();
    return a;
  }
};

// The worker counts its runs, adds 10 to downloaded and sets the final phase. The added 10 shows
// whether each attempt started from its own zeroed record.
BootstrapWorker finishing_with(BootstrapPhase phase, int* runs) {
  return [phase, runs](std::shared_ptr<BootstrapProgress> p) {
    ++*runs;
    p->downloaded += 10;
    p->phase = phase;
  };
}

// When the first check finds the runtime, the call returns true before any worker run or dialog.
TEST(EnsureRuntime, PresentRuntimeNeedsNoWorkerAndNoDialog) {
  FakeDialogs dialogs;
  int runs = 0;
  EXPECT_TRUE(ensure_webview2_runtime([] { return true; }, finishing_with(BootstrapPhase::Done, &runs),
                                      dialogs));
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(dialogs.records.empty());
  EXPECT_EQ(dialogs.failures_shown, 0);
}

// Reaching Done is not enough: a second check runs after the worker, and its answer decides the
// result.
TEST(EnsureRuntime, SuccessfulBootstrapChecksAgain) {
  FakeDialogs dialogs;
  int runs = 0, checks = 0;
  auto check = [&] { return ++checks > 1; };
  EXPECT_TRUE(ensure_webview2_runtime(check, finishing_with(BootstrapPhase::Done, &runs), dialogs));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(dialogs.failures_shown, 0);
}

// When the second check still fails after Done, the failure dialog is shown. Its default answer of
// 0 ends the call with false.
TEST(EnsureRuntime, StillMissingAfterDoneShowsTheFailureDialog) {
  FakeDialogs dialogs;
  int runs = 0;
  EXPECT_FALSE(ensure_webview2_runtime([] { return false; }, finishing_with(BootstrapPhase::Done, &runs),
                                       dialogs));
  EXPECT_EQ(dialogs.failures_shown, 1);
}

// Two retries followed by a cancel give three runs and three failure dialogs. The three records
// are distinct and each has downloaded exactly 10, so no counter carries over from the previous
// attempt.
TEST(EnsureRuntime, RetryStartsAFreshAttempt) {
  FakeDialogs dialogs;
  dialogs.failure_answers = {RETRY_BUTTON_ID, RETRY_BUTTON_ID, CANCEL_BUTTON_ID};
  int runs = 0;
  EXPECT_FALSE(ensure_webview2_runtime([] { return false; },
                                       finishing_with(BootstrapPhase::Failed, &runs), dialogs));
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(dialogs.failures_shown, 3);
  ASSERT_EQ(dialogs.records.size(), 3u);
  std::set<BootstrapProgress*> distinct;
  for (auto& r : dialogs.records) distinct.insert(r.get());
  EXPECT_EQ(distinct.size(), 3u);
  // Each worker saw a zeroed record: it added 10 to its own counter only.
  for (auto& r : dialogs.records) EXPECT_EQ(r->downloaded, 10u);
}

// The first check fails, the check after the first Done fails, and the check after the retry's
// Done succeeds. That gives two runs and one failure dialog.
TEST(EnsureRuntime, RetryThenSuccess) {
  FakeDialogs dialogs;
  dialogs.failure_answers = {RETRY_BUTTON_ID};
  int runs = 0, checks = 0;
  auto check = [&] { return ++checks >= 3; };  // missing at start and after the first Done
  EXPECT_TRUE(ensure_webview2_runtime(check, finishing_with(BootstrapPhase::Done, &runs), dialogs));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(dialogs.failures_shown, 1);
}

// An answer of 0 from show_failure ends the loop after one run, without a retry.
TEST(EnsureRuntime, FailureDialogNotShownGivesUp) {
  FakeDialogs dialogs;  // failure dialog answers 0
  int runs = 0;
  EXPECT_FALSE(ensure_webview2_runtime([] { return false; },
                                       finishing_with(BootstrapPhase::Failed, &runs), dialogs));
  EXPECT_EQ(runs, 1);
}

// A user cancel makes the call return false at once, without a failure dialog and without waiting
// for the worker. The test then releases the worker and waits for it, so no worker thread outlives
// the test.
TEST(EnsureRuntime, CancelLeavesTheWorkerRunning) {
  FakeDialogs dialogs;
  dialogs.user_cancels = {true};
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto worker_done = std::make_shared<std::atomic<bool>>(false);
  auto worker = [released, worker_done](std::shared_ptr<BootstrapProgress> p) {
    while (!released->load()) std::this_thread::yield();
    p->phase = BootstrapPhase::Failed;
    *worker_done = true;
  };
  // The worker spins until released, so it cannot reach a final phase before the loop returns.
  EXPECT_FALSE(ensure_webview2_runtime([] { return false; }, worker, dialogs));
  // The loop returned while the worker was still blocked: it did not wait for it.
  EXPECT_FALSE(worker_done->load());
  EXPECT_EQ(dialogs.failures_shown, 0);
  ASSERT_EQ(dialogs.records.size(), 1u);
  EXPECT_TRUE(dialogs.records[0]->cancel_requested);
  *released = true;
  while (!worker_done->load()) std::this_thread::yield();
}

// With no progress dialog, the loop still waits for the worker to finish before its second check.
// So that check succeeds and the worker runs exactly once.
TEST(EnsureRuntime, WithoutAProgressDialogWaitsForTheWorker) {
  FakeDialogs dialogs;
  dialogs.progress_shows = false;
  int runs = 0, checks = 0;
  auto check = [&] { return ++checks > 1; };
  EXPECT_TRUE(ensure_webview2_runtime(check, finishing_with(BootstrapPhase::Done, &runs), dialogs));
  EXPECT_EQ(runs, 1);
}

// ---- address rules ----

std::string domain() { return std::string(settings::microsoft_domain); }

// Only https is accepted, with a host equal to the domain or ending in a dot followed by it.
// Ports, user info, query, fragment and upper case are all accepted. A host that only ends in the
// domain's letters is refused, and so is the domain used as a prefix, another scheme, a relative
// address, an empty string or an IP address.
TEST(MicrosoftHttpsUrl, DomainAndSubdomainsOverHttpsOnly) {
  const std::string d = domain();
  EXPECT_TRUE(is_microsoft_https_url("https://" + d + "/x"));
  EXPECT_TRUE(is_microsoft_https_url("https://go." + d + "/fwlink/p/?LinkId=2124703"));
  EXPECT_TRUE(is_microsoft_https_url("https://a.b." + d + ":8443/x?y#z"));
  EXPECT_TRUE(is_microsoft_https_url("HTTPS://GO." + d + "/"));  // parser lower-cases
  EXPECT_TRUE(is_microsoft_https_url("https://user:pw@go." + d + "/"));
  EXPECT_FALSE(is_microsoft_https_url("http://go." + d + "/"));
  EXPECT_FALSE(is_microsoft_https_url("https://evil" + d + "/"));       // letters, no dot
  EXPECT_FALSE(is_microsoft_https_url("https://" + d + ".evil.test/"));
  EXPECT_FALSE(is_microsoft_https_url("https://." + d + "x/"));
  EXPECT_FALSE(is_microsoft_https_url("ftp://go." + d + "/"));
  EXPECT_FALSE(is_microsoft_https_url("go." + d + "/x"));  // not absolute
  EXPECT_FALSE(is_microsoft_https_url(""));
  EXPECT_FALSE(is_microsoft_https_url("https://127.0.0.1/"));
}

// Builds a 302 response whose visited list already holds the given number of addresses inside the
// domain.
RedirectAttempt attempt_with(std::size_t visited, std::string next) {
  RedirectAttempt a;
  a.status = 302;
  a.next_url = std::move(next);
  for (std::size_t i = 0; i < visited; ++i) a.visited.push_back("https://go." + domain() + "/" + std::to_string(i));
  return a;
}

// With 1 to 9 addresses visited, a redirect inside the domain is followed. With 10 or more
// visited, the result is the too-many-redirects error.
TEST(WebView2RedirectPolicy, NineRedirectsFollowTheTenthFails) {
  const std::string inside = "https://download." + domain() + "/setup.exe";
  for (std::size_t visited = 1; visited <= 9; ++visited)
    EXPECT_EQ(webview2_redirect_policy(attempt_with(visited, inside)), RedirectAction{RedirectFollow{}})
        << visited;
  EXPECT_EQ(webview2_redirect_policy(attempt_with(10, inside)), too_many_redirects_error());
  EXPECT_EQ(webview2_redirect_policy(attempt_with(11, inside)), too_many_redirects_error());
}

// A target outside https in the domain stops the chain rather than raising an error. The
// visited-count limit is checked first, so at 10 even an outside target gives the error.
TEST(WebView2RedirectPolicy, LeavingMicrosoftsHttpsStops) {
  EXPECT_EQ(webview2_redirect_policy(attempt_with(1, "https://evil.test/x")), RedirectAction{RedirectStop{}});
  EXPECT_EQ(webview2_redirect_policy(attempt_with(1, "https://not" + domain() + "/x")),
            RedirectAction{RedirectStop{}});
  EXPECT_EQ(webview2_redirect_policy(attempt_with(1, "http://go." + domain() + "/x")),
            RedirectAction{RedirectStop{}});
  // The limit comes first, wherever the redirect goes.
  EXPECT_EQ(webview2_redirect_policy(attempt_with(10, "https://evil.test/")), too_many_redirects_error());
}

// ---- which runtime the loader takes ----

namespace fs = std::filesystem;
using Channel = WebView2Channel;

// All paths sit under one root, so cases compare whole paths and do not depend on the host's
// drives.
const fs::path kRoot = fs::path("/machine");
const fs::path kExeFolder = kRoot / "Downloads";

WebView2Registration reg(Channel c, bool machine, std::string version, std::string folder) {
  return WebView2Registration{c, machine, std::move(version), kRoot / folder};
}

// A channel registration's client library sits under its location, then its version, then
// EBWebView/x64. A fixed-version folder has the same tail without the version.
fs::path dll_of(const WebView2Registration& r) { return r.location / r.version / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"; }
fs::path fixed_dll(const fs::path& folder) { return folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"; }

// A text policy value. The machine flag selects the per-machine hive, which the HKLM-before-HKCU
// case below relies on.
WebView2PolicyValue policy(bool machine, std::string key, std::string name, std::string text) {
  return WebView2PolicyValue{machine, std::move(key), std::move(name), std::move(text)};
}
// A value stored as a number (REG_DWORD), as the registry reader hands it on.
WebView2PolicyValue number_policy(bool machine, std::string key, std::string name, std::uint32_t n) {
  // The number arrives as its decimal text with the trailing flag set, so the chooser can tell it
  // apart from the same text stored as a string.
  return WebView2PolicyValue{machine, std::move(key), std::move(name), std::to_string(n), true};
}

// One table row: the inputs the chooser sees and the client library it must pick.
struct LoaderCase {
  const char* what;
  std::vector<WebView2Registration> registrations;
  WebView2Overrides environment;
  std::vector<WebView2PolicyValue> policies;
  std::optional<fs::path> expected;  // the client library taken; none: the runtime counts as missing
  std::vector<fs::path> missing = {};  // registered client libraries that are not there
};

// present is taken by value, so each case adds its own registrations' libraries without affecting
// the shared fixed-version set.
std::optional<WebView2Choice> choose(const LoaderCase& c, std::set<fs::path> present) {
  WebView2Inputs in;
  in.registrations = c.registrations;
  in.environment = c.environment;
  in.policies = c.policies;
  // The policy rows match on these two names, so renaming either one changes which policies apply.
  in.app_user_model_id = "Korvalix.Setup";
  in.exe_name = "KorvalixSetup.exe";
  in.exe_folder = kExeFolder;
  // Every registration's client library is there unless the case says otherwise: what passes a
  // registration over is then the rule under test.
  for (const auto& r : c.registrations) present.insert(dll_of(r));
  for (const auto& m : c.missing) present.erase(m);
  in.file_exists = [present](const fs::path& p) { return present.contains(p); };
  return choose_webview2_runtime(in);
}

TEST(WebView2Choice, FollowsTheLoadersSearchOrderOverridesAndPolicies) {
  const auto stable_user = reg(Channel::Stable, false, "120.0.2210.91", "user/EdgeWebView");
  const auto stable_machine = reg(Channel::Stable, true, "121.0.1.1", "pf/EdgeWebView");
  const auto beta = reg(Channel::Beta, true, "122.0.1.1", "pf/Edge Beta");
  const auto dev = reg(Channel::Dev, false, "123.0.1.1", "user/Edge Dev");
  const auto canary = reg(Channel::Canary, false, "124.0.1.1", "user/Edge SxS");
  const fs::path fixed = kRoot / "fixed";
  const fs::path other = kRoot / "other";
  // Only these fixed-version libraries exist. kRoot/empty and the Edge Application path have none.
  const std::set<fs::path> present = {fixed_dll(fixed), fixed_dll(other), fixed_dll(kExeFolder / "rt")};
  const WebView2Overrides none;
  // Builds a WebView2Overrides with the fields set by the given lambda.
  auto env = [](auto&& set) {
    WebView2Overrides o;
    set(o);
    return o;
  };
  // A relative browser folder is joined to the program folder. A browser folder without its
  // library leaves the runtime missing rather than falling back to a registration. Policies match
  // by AppUserModelID, then file name, then *, and the per-machine hive beats a more specific
  // per-user name. A numeric BrowserExecutableFolder is skipped in favour of text below it. Any
  // environment override sets all policies aside.
  const std::vector<LoaderCase> cases = {
      {"nothing installed", {}, none, {}, std::nullopt},
      {"the runtime per user", {stable_user}, none, {}, dll_of(stable_user)},
      {"per machine before per user", {stable_user, stable_machine}, none, {}, dll_of(stable_machine)},
      {"a preview channel alone counts", {canary}, none, {}, dll_of(canary)},
      {"most stable first", {canary, dev, beta}, none, {}, dll_of(beta)},
      {"the runtime before Beta", {beta, stable_user}, none, {}, dll_of(stable_user)},
      {"search kind 1: least stable first", {stable_user, beta, canary},
       env([](auto& o) { o.channel_search_kind = "1"; }), {}, dll_of(canary)},
      {"the older release channel preference", {stable_user, dev},
       env([](auto& o) { o.release_channel_preference = "1"; }), {}, dll_of(dev)},
      {"search kind 0 keeps the order", {stable_user, dev}, env([](auto& o) { o.channel_search_kind = "0"; }), {},
       dll_of(stable_user)},
      {"release channels: Dev only", {stable_user, dev}, env([](auto& o) { o.release_channels = "2"; }), {},
       dll_of(dev)},
      {"release channels: not installed", {stable_user}, env([](auto& o) { o.release_channels = "1,3"; }), {},
       std::nullopt},
      {"release channels: an invalid entry is Stable", {stable_user, dev},
       env([](auto& o) { o.release_channels = "x,3"; }), {}, dll_of(stable_user)},
      {"older than the SDK's minimum", {reg(Channel::Stable, true, "86.0.615.99", "pf/EdgeWebView"), beta}, none, {},
       dll_of(beta)},
      {"the minimum itself", {reg(Channel::Stable, true, "86.0.616.0", "pf/old")}, none, {},
       dll_of(reg(Channel::Stable, true, "86.0.616.0", "pf/old"))},
      {"unfinished or unreadable versions", {reg(Channel::Stable, true, "0.0.0.0", "pf/EdgeWebView"),
        reg(Channel::Stable, false, "", "user/EdgeWebView"), reg(Channel::Beta, false, "122.0.x.1", "user/b"), dev},
       none, {}, dll_of(dev)},
      {"a registration without its client library", {stable_machine, beta}, none, {}, dll_of(beta),
       {dll_of(stable_machine)}},
      {"browser folder from the environment", {stable_user},
       env([&](auto& o) { o.browser_executable_folder = fixed.string(); }), {}, fixed_dll(fixed)},
      {"browser folder relative to the program", {},
       env([](auto& o) { o.browser_executable_folder = "rt"; }), {}, fixed_dll(kExeFolder / "rt")},
      {"browser folder without the library", {stable_user},
       env([&](auto& o) { o.browser_executable_folder = (kRoot / "empty").string(); }), {}, std::nullopt},
      {"browser folder inside Edge's own", {stable_user},
       env([](auto& o) { o.browser_executable_folder = "C:/Program Files/Microsoft/EDGE/Application/120.0.1.1"; }),
       {}, std::nullopt},
      {"browser folder before the release channels", {dev},
       env([&](auto& o) { o.browser_executable_folder = fixed.string(); o.release_channels = "2"; }), {},
       fixed_dll(fixed)},
      {"policy for every program", {stable_user}, none,
       {policy(true, "BrowserExecutableFolder", "*", fixed.string())}, fixed_dll(fixed)},
      {"policy: HKLM before HKCU", {}, none,
       {policy(false, "BrowserExecutableFolder", "korvalixsetup.exe", other.string()),
        policy(true, "BrowserExecutableFolder", "*", fixed.string())},
       fixed_dll(fixed)},
      {"policy: the AppUserModelID, then the file name, then *", {}, none,
       {policy(true, "BrowserExecutableFolder", "*", (kRoot / "empty").string()),
        policy(true, "BrowserExecutableFolder", "KorvalixSetup.exe", other.string()),
        policy(true, "BrowserExecutableFolder", "Korvalix.Setup", fixed.string())},
       fixed_dll(fixed)},
      {"policy of another program", {stable_user}, none,
       {policy(true, "BrowserExecutableFolder", "other.exe", fixed.string())}, dll_of(stable_user)},
      {"policy channel search kind", {stable_user, canary}, none, {policy(false, "ChannelSearchKind", "*", "1")},
       dll_of(canary)},
      {"policy release channels", {stable_user, beta}, none, {policy(true, "ReleaseChannels", "*", "1")},
       dll_of(beta)},
      {"policy channel search kind stored as a number", {stable_user, canary}, none,
       {number_policy(true, "ChannelSearchKind", "KorvalixSetup.exe", 1)}, dll_of(canary)},
      {"the number 0 keeps the order", {stable_user, canary}, none,
       {number_policy(false, "ChannelSearchKind", "*", 0)}, dll_of(stable_user)},
      {"the older preference stored as a number", {stable_user, dev}, none,
       {number_policy(false, "ReleaseChannelPreference", "*", 1)}, dll_of(dev)},
      {"release channels stored as a number", {stable_user, dev}, none,
       {number_policy(true, "ReleaseChannels", "*", 2)}, dll_of(dev)},
      {"a number names no folder: the text below it is taken", {stable_user}, none,
       {number_policy(true, "BrowserExecutableFolder", "*", 7),
        policy(false, "BrowserExecutableFolder", "*", fixed.string())},
       fixed_dll(fixed)},
      {"any environment override sets the policies aside", {stable_user},
       env([](auto& o) { o.additional_browser_arguments = "--lang=tr"; }),
       {policy(true, "BrowserExecutableFolder", "*", fixed.string())}, dll_of(stable_user)},
  };
  for (const LoaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto chosen = choose(c, present);
    // ASSERT ends the whole test at the first row that disagrees on presence, so later rows go
    // unchecked.
    ASSERT_EQ(chosen.has_value(), c.expected.has_value());
    if (!chosen) continue;
    EXPECT_EQ(chosen->client_dll, *c.expected);
    // A fixed-version folder is the only case that reports no channel.
    EXPECT_EQ(chosen->fixed_version, !chosen->channel.has_value());
  }
}

// The chosen registration supplies the channel and version. The user data folder and extra
// arguments come only from overrides or policies.
TEST(WebView2Choice, UserDataFolderAndArgumentsComeFromTheOverrides) {
  const auto stable = reg(Channel::Stable, false, "120.0.2210.91", "user/EdgeWebView");
  const std::set<fs::path> present;
  // present is empty here, but choose still adds the registration's own library.
  LoaderCase c{"", {stable}, {}, {}, dll_of(stable)};

  auto chosen = choose(c, present);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->channel, Channel::Stable);
  EXPECT_EQ(chosen->version, "120.0.2210.91");
  EXPECT_FALSE(chosen->user_data_folder);
  EXPECT_EQ(chosen->additional_browser_arguments, "");

  // "*" does not name a user data folder; the program's own name does.
  c.policies = {policy(true, "UserDataFolder", "*", "/everyone"), policy(true, "AdditionalBrowserArguments", "*", "--a")};
  // AdditionalBrowserArguments does apply under *.
  chosen = choose(c, present);
  EXPECT_FALSE(chosen->user_data_folder);
  EXPECT_EQ(chosen->additional_browser_arguments, "--a");
  // A per-user policy under the exe file name supplies the user data folder.
  c.policies.push_back(policy(false, "UserDataFolder", "KorvalixSetup.exe", "/policy-profile"));
  EXPECT_EQ(choose(c, present)->user_data_folder, fs::path("/policy-profile"));

  // The environment's folder, relative to the program.
  c.environment.user_data_folder = "profile";
  // Once any environment value is set, the user data folder comes from the environment, joined to
  // the program folder, and every policy is dropped, including the arguments.
  chosen = choose(c, present);
  EXPECT_EQ(chosen->user_data_folder, kExeFolder / "profile");
  EXPECT_EQ(chosen->additional_browser_arguments, "") << "the policies are set aside";
}

}  // namespace
}  // namespace korvalix
