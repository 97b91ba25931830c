#include "webview2.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "endpoints.h"

namespace korvalix {
namespace {

// ---- progress dialog behaviour ----

struct RecordingDialog : ProgressDialogControl {
  std::vector<unsigned> percents;
  int marquee_starts = 0;
  int cancel_clicks = 0;
  void set_progress_percent(unsigned p) override { percents.push_back(p); }
  void start_marquee() override { ++marquee_starts; }
  void click_cancel() override { ++cancel_clicks; }
};

TEST(BootstrapPercent, RoundsDownAndCapsAtHundred) {
  EXPECT_EQ(bootstrap_percent(0, 1000), 0u);
  EXPECT_EQ(bootstrap_percent(999, 1000), 99u);
  EXPECT_EQ(bootstrap_percent(1, 3), 33u);
  EXPECT_EQ(bootstrap_percent(1000, 1000), 100u);
  EXPECT_EQ(bootstrap_percent(5000, 1000), 100u);
  EXPECT_EQ(bootstrap_percent(5, 0), 0u);
}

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

TEST(ProgressDialog, InstallingStartsTheMarqueeOnce) {
  BootstrapProgress p;
  RecordingDialog d;
  p.phase = BootstrapPhase::Installing;
  progress_dialog_timer_tick(p, d);
  progress_dialog_timer_tick(p, d);
  EXPECT_EQ(d.marquee_starts, 1);
  EXPECT_TRUE(d.percents.empty());
}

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
  bool progress_shows = true;
  std::deque<bool> user_cancels;  // per attempt: click "İptal" at once
  std::deque<int> failure_answers;
  std::vector<std::shared_ptr<BootstrapProgress>> records;
  int failures_shown = 0;

  bool show_progress(const std::shared_ptr<BootstrapProgress>& progress) override {
    records.push_back(progress);
    if (!progress_shows) return false;
    bool cancel = !user_cancels.empty() && user_cancels.front();
    if (!user_cancels.empty()) user_cancels.pop_front();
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
    if (cancel) {
      progress_dialog_button_clicked(*progress);
      return true;
    }
    while (!control.closed) {
      progress_dialog_timer_tick(*progress, control);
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

BootstrapWorker finishing_with(BootstrapPhase phase, int* runs) {
  return [phase, runs](std::shared_ptr<BootstrapProgress> p) {
    ++*runs;
    p->downloaded += 10;
    p->phase = phase;
  };
}

TEST(EnsureRuntime, PresentRuntimeNeedsNoWorkerAndNoDialog) {
  FakeDialogs dialogs;
  int runs = 0;
  EXPECT_TRUE(ensure_webview2_runtime([] { return true; }, finishing_with(BootstrapPhase::Done, &runs),
                                      dialogs));
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(dialogs.records.empty());
  EXPECT_EQ(dialogs.failures_shown, 0);
}

TEST(EnsureRuntime, SuccessfulBootstrapChecksAgain) {
  FakeDialogs dialogs;
  int runs = 0, checks = 0;
  auto check = [&] { return ++checks > 1; };
  EXPECT_TRUE(ensure_webview2_runtime(check, finishing_with(BootstrapPhase::Done, &runs), dialogs));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(dialogs.failures_shown, 0);
}

TEST(EnsureRuntime, StillMissingAfterDoneShowsTheFailureDialog) {
  FakeDialogs dialogs;
  int runs = 0;
  EXPECT_FALSE(ensure_webview2_runtime([] { return false; }, finishing_with(BootstrapPhase::Done, &runs),
                                       dialogs));
  EXPECT_EQ(dialogs.failures_shown, 1);
}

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

TEST(EnsureRuntime, RetryThenSuccess) {
  FakeDialogs dialogs;
  dialogs.failure_answers = {RETRY_BUTTON_ID};
  int runs = 0, checks = 0;
  auto check = [&] { return ++checks >= 3; };  // missing at start and after the first Done
  EXPECT_TRUE(ensure_webview2_runtime(check, finishing_with(BootstrapPhase::Done, &runs), dialogs));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(dialogs.failures_shown, 1);
}

TEST(EnsureRuntime, FailureDialogNotShownGivesUp) {
  FakeDialogs dialogs;  // failure dialog answers 0
  int runs = 0;
  EXPECT_FALSE(ensure_webview2_runtime([] { return false; },
                                       finishing_with(BootstrapPhase::Failed, &runs), dialogs));
  EXPECT_EQ(runs, 1);
}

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
  EXPECT_FALSE(ensure_webview2_runtime([] { return false; }, worker, dialogs));
  // The loop returned while the worker was still blocked: it did not wait for it.
  EXPECT_FALSE(worker_done->load());
  EXPECT_EQ(dialogs.failures_shown, 0);
  ASSERT_EQ(dialogs.records.size(), 1u);
  EXPECT_TRUE(dialogs.records[0]->cancel_requested);
  *released = true;
  while (!worker_done->load()) std::this_thread::yield();
}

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

RedirectAttempt attempt_with(std::size_t visited, std::string next) {
  RedirectAttempt a;
  a.status = 302;
  a.next_url = std::move(next);
  for (std::size_t i = 0; i < visited; ++i) a.visited.push_back("https://go." + domain() + "/" + std::to_string(i));
  return a;
}

TEST(WebView2RedirectPolicy, NineRedirectsFollowTheTenthFails) {
  const std::string inside = "https://download." + domain() + "/setup.exe";
  for (std::size_t visited = 1; visited <= 9; ++visited)
    EXPECT_EQ(webview2_redirect_policy(attempt_with(visited, inside)), RedirectAction{RedirectFollow{}})
        << visited;
  EXPECT_EQ(webview2_redirect_policy(attempt_with(10, inside)), too_many_redirects_error());
  EXPECT_EQ(webview2_redirect_policy(attempt_with(11, inside)), too_many_redirects_error());
}

TEST(WebView2RedirectPolicy, LeavingMicrosoftsHttpsStops) {
  EXPECT_EQ(webview2_redirect_policy(attempt_with(1, "https://evil.test/x")), RedirectAction{RedirectStop{}});
  EXPECT_EQ(webview2_redirect_policy(attempt_with(1, "https://not" + domain() + "/x")),
            RedirectAction{RedirectStop{}});
  EXPECT_EQ(webview2_redirect_policy(attempt_with(1, "http://go." + domain() + "/x")),
            RedirectAction{RedirectStop{}});
  // The limit comes first, wherever the redirect goes.
  EXPECT_EQ(webview2_redirect_policy(attempt_with(10, "https://evil.test/")), too_many_redirects_error());
}

}  // namespace
}  // namespace korvalix
