/*
 * Tests the command dispatcher using the Engine fixture. It covers the argument readers for
 * install options and modes, the rejection of unknown commands and bad arguments, tolerance of
 * deeply nested arguments, and the admission rules for job commands. Each e.command call returns
 * an Answer that records a resolution or a rejection, and the tests check it against the fake
 * shell and platform call logs. LockHolder takes the app's flow lock, so an admitted job stays
 * queued and job_running stays true while further commands are sent. Each test then releases the
 * lock and waits for the job to end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "commands.h"
#include "endpoints.h"
#include "engine_fixture.h"

namespace korvalix {
namespace {

using nlohmann::json;
using testing::Engine;
using testing::eventually;
using testing::LockHolder;

// read_install_options accepts an object keyed by field name, ignoring unknown keys such as
// futureOption. It also accepts a five-element array in the order location, desktopShortcut,
// startMenu, autoStart, launchAfter.
TEST(InstallOptionsReader, AcceptedForms) {
  const InstallOptions expected{"D:\\Oyunlar", true, false, true, false};
  EXPECT_EQ(read_install_options(json{{"location", "D:\\Oyunlar"},
                                      {"desktopShortcut", true},
                                      {"startMenu", false},
                                      {"autoStart", true},
                                      {"launchAfter", false},
                                      {"futureOption", {1, 2}}}),
            expected);
  EXPECT_EQ(read_install_options(json::array({"D:\\Oyunlar", true, false, true, false})), expected);
  // An empty location passes the reader; it is not validated at this stage.
  EXPECT_EQ(read_install_options(json::array({"", false, false, false, false}))->location, "");
}

// There is no type coercion, so "true", 1 and null all fail as booleans. With two fields missing,
// the error names location, the first in field order.
TEST(InstallOptionsReader, Rejections) {
  const json good = {{"location", "x"}, {"desktopShortcut", true}, {"startMenu", true},
                     {"autoStart", true}, {"launchAfter", true}};
  struct Case {
    // Argument handed to the reader.
    json value;
    // Fragment that must appear in the error text.
    const char* message_part;
  } cases[] = {
      {json("x"), "expected struct InstallOptions"},
      {json(nullptr), "expected struct InstallOptions"},
      {json(3), "expected struct InstallOptions"},
      {[&] { auto v = good; v["desktopShortcut"] = "true"; return v; }(), "expected a boolean"},
      {[&] { auto v = good; v["desktopShortcut"] = 1; return v; }(), "expected a boolean"},
      {[&] { auto v = good; v["launchAfter"] = nullptr; return v; }(), "expected a boolean"},
      {[&] { auto v = good; v["location"] = 5; return v; }(), "expected a string"},
      {[&] { auto v = good; v.erase("startMenu"); return v; }(), "missing field `startMenu`"},
      {[&] { auto v = good; v.erase("location"); v.erase("launchAfter"); return v; }(), "missing field `location`"},
      {json::array({"x", true, false, true}), "invalid length 4, expected struct InstallOptions with 5 elements"},
      {json::array({"x", true, false, true, false, true}), "invalid length 6"},
      {json::array({"x", true, "no", true, false}), "expected a boolean"},
      {json::array({true, true, false, true, false}), "expected a string"},
  };
  for (const auto& c : cases) {
    const auto r = read_install_options(c.value);
    ASSERT_FALSE(r.has_value()) << c.value.dump();
    // Substring match, so the tests pin only the meaningful part of each message.
    EXPECT_NE(r.error().find(c.message_part), std::string::npos) << c.value.dump() << " -> " << r.error();
  }
}

// read_mode takes a variant name as a string, or a single-key map with a null value for repair.
// Matching is exact, so case and spaces matter, and a map must hold exactly one key.
TEST(ModeReader, Forms) {
  EXPECT_EQ(read_mode(json("update")), Mode::update);
  EXPECT_EQ(read_mode(json("uninstall")), Mode::uninstall);
  EXPECT_EQ(read_mode(json{{"repair", nullptr}}), Mode::repair);
  struct Case {
    json value;
    const char* message_part;
  } cases[] = {
      {json("Repair"), "unknown variant `Repair`, expected one of `install`, `update`, `repair`, `uninstall`"},
      {json(" repair"), "unknown variant"},
      {json{{"repair", 1}}, "invalid type"},
      {json{{"Repair", nullptr}}, "unknown variant"},
      {json::object(), "map with a single key"},
      {json{{"repair", nullptr}, {"update", nullptr}}, "map with a single key"},
      {json(2), "expected string or map"},
      {json(nullptr), "expected string or map"},
      {json::array({"repair"}), "expected string or map"},
  };
  for (const auto& c : cases) {
    const auto r = read_mode(c.value);
    ASSERT_FALSE(r.has_value()) << c.value.dump();
    EXPECT_NE(r.error().find(c.message_part), std::string::npos) << c.value.dump() << " -> " << r.error();
  }
}

// Command names match exactly; an unknown one sets known to false and never calls the answer.
TEST(Commands, UnknownNamesAreNotHandled) {
  Engine e;
  for (const char* name : {"setup_nothing", "Setup_state", "setup_state ", ""}) {
    bool known = true;
    auto a = e.command(name, json::object(), &known);
    EXPECT_FALSE(known) << name;
    EXPECT_EQ(a->calls, 0) << name;
  }
}

// Each command rejects a missing or mistyped argument with a message naming both the command and
// the key. It starts no job, opens no dialog or page and publishes nothing.
TEST(Commands, BadArgumentsRejectAndStartNothing) {
  Engine e;
  const json good = {{"location", "/x"}, {"desktopShortcut", true}, {"startMenu", true},
                     {"autoStart", true}, {"launchAfter", true}};
  struct Case {
    const char* name;
    json args;
    const char* key;
  } cases[] = {
      {"setup_install", json{{"options", good}}, "quick"},
      {"setup_install", json{{"quick", true}}, "options"},
      {"setup_install", json{{"options", json::array({"/x", true, true, true})}, {"quick", true}}, "options"},
      {"setup_install", json{{"options", good}, {"quick", "yes"}}, "quick"},
      {"setup_maintain", json{{"mode", "Update"}}, "mode"},
      {"setup_maintain", json::object(), "mode"},
      {"setup_uninstall", json{{"keepData", 0}}, "keepData"},
      {"setup_open_link", json{{"kind", 1}}, "kind"},
      {"setup_check_folder", json::object(), "path"},
      {"setup_choose_folder", json{{"current", 5}}, "current"},
  };
  for (const auto& c : cases) {
    auto a = e.command(c.name, c.args);
    ASSERT_TRUE(a->rejected.has_value()) << c.name << " " << c.args.dump();
    EXPECT_FALSE(a->resolved.has_value());
    // The offending key must appear in the rejection, for example options for a four-element
    // array.
    EXPECT_NE(a->rejected->find(c.key), std::string::npos) << *a->rejected;
    EXPECT_NE(a->rejected->find(c.name), std::string::npos) << *a->rejected;
    EXPECT_FALSE(e.app.job_running->load()) << c.name;
  }
  EXPECT_TRUE(e.shell->dialogs().empty());
  EXPECT_TRUE(e.platform->calls().opened.empty());
  EXPECT_TRUE(e.shell->states().empty());
}

// A value nested 200,000 deep in arrays or in objects, built from the inside out.
json deep_value(bool objects) {
  // Starts from null and wraps the value once per step; moving rather than copying avoids copying
  // the growing inner value every time.
  json v = nullptr;
  for (int i = 0; i < 200000; ++i) {
    json outer = objects ? json::object() : json::array();
    if (objects) {
      outer["a"] = std::move(v);
    } else {
      outer.push_back(std::move(v));
    }
    v = std::move(outer);
  }
  return v;
}

// The commands read a page value where it lies: a deep one is judged by its outer form (or, under a
// key nobody reads, never looked at) and no walk goes through it.
TEST(Commands, DeeplyNestedArgumentsAreReadWhereTheyLie) {
  const json good = {{"location", "/x"}, {"desktopShortcut", true}, {"startMenu", true},
                     {"autoStart", true}, {"launchAfter", true}};
  // `args` puts the deep value somewhere in the arguments.
  struct Case {
    // Command to send.
    const char* name;
    // Builds the arguments around the deep value it is given.
    std::function<json(json deep)> args;
    const char* rejected_key;  // null: answered null
  };
  // The rejected cases put the deep value where a typed field is read, including one level inside
  // options or mode. The null cases put it under a key the command never reads.
  const std::vector<Case> cases = {
      {"setup_install", [](json d) { json a = {{"quick", true}}; a["options"] = std::move(d); return a; }, "options"},
      {"setup_install",
       [](json d) {
         json a = {{"quick", true}, {"options", json::object()}};
         a["options"]["location"] = std::move(d);
         return a;
       },
       "options"},
      {"setup_install", [&](json d) { json a = {{"options", good}}; a["quick"] = std::move(d); return a; }, "quick"},
      {"setup_maintain", [](json d) { json a = json::object(); a["mode"] = std::move(d); return a; }, "mode"},
      {"setup_maintain",
       [](json d) {
         json a = {{"mode", json::object()}};
         a["mode"]["repair"] = std::move(d);
         return a;
       },
       "mode"},
      {"setup_uninstall", [](json d) { json a = json::object(); a["keepData"] = std::move(d); return a; }, "keepData"},
      {"setup_open_link", [](json d) { json a = json::object(); a["kind"] = std::move(d); return a; }, "kind"},
      {"setup_check_folder", [](json d) { json a = json::object(); a["path"] = std::move(d); return a; }, "path"},
      {"setup_choose_folder", [](json d) { json a = json::object(); a["current"] = std::move(d); return a; }, "current"},
      {"setup_open_link", [](json d) { json a = {{"kind", "terms"}}; a["x"] = std::move(d); return a; }, nullptr},
      {"setup_state", [](json d) { json a = json::object(); a["x"] = std::move(d); return a; }, nullptr},
      {"setup_open_apps_settings", [](json d) { json a = json::object(); a["x"] = std::move(d); return a; }, nullptr},
  };
  Engine e;
  for (const bool objects : {false, true}) {
    for (const Case& c : cases) {
      const std::string shown = std::string(c.name) + (objects ? " objects" : " arrays");
      // A fresh deep value for each case, since each builder consumes its argument.
      const json args = c.args(deep_value(objects));
      auto a = e.command(c.name, args);
      if (c.rejected_key) {
        ASSERT_TRUE(a->rejected.has_value()) << shown;
        EXPECT_NE(a->rejected->find(c.rejected_key), std::string::npos) << *a->rejected;
      } else {
        EXPECT_EQ(a->resolved, "null") << shown;
      }
    }
  }
  // No rejected case admitted a job.
  EXPECT_FALSE(e.app.job_running->load());
  // Only the two accepted page-opening cases open anything, once per nesting form: the terms page,
  // then the system apps settings page, repeated.
  EXPECT_EQ(e.platform->calls().opened,
            (std::vector<std::string>{std::string(TERMS_PAGE_URL), "ms-settings:appsfeatures",
                                      std::string(TERMS_PAGE_URL), "ms-settings:appsfeatures"}));

  // An option the reader does not know is skipped unread, however deep: the install is admitted.
  e.flow().manifest = Manifest{"1.4.0", "https://dl1.korvalix.example/k.exe", "sig"};
  // A kept manifest and sizes let the install be admitted without a server.
  e.flow().state.sizes = SetupInfo{"1.4.0", 1, 1};
  // No folder can be made under /dev/null, so the job stops early once it runs.
  e.flow().download_dir = "/dev/null/Korvalix-Setup";
  // Holding the lock keeps the admitted job queued, so job_running can be seen true.
  LockHolder hold(e.app);
  json args = {{"quick", false}};
  args["options"] = {{"location", "/x"}, {"desktopShortcut", true}, {"startMenu", false}, {"autoStart", true},
                     {"launchAfter", false}};
  args["options"]["futureOption"] = deep_value(true);
  EXPECT_EQ(e.command("setup_install", args)->resolved, "null");
  EXPECT_TRUE(e.app.job_running->load());
  hold.release();
  // The job ends by itself once the lock is released.
  EXPECT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
}

// The window's thread serves the commands: a folder check whose disk query hangs must leave it free
// and answer once the query returns.
TEST(Commands, FolderCheckAnswersFromOffTheCallersThread) {
  Engine e;
  std::promise<void> release;
  // Shared so the hook can wait on it while the test later opens it.
  const std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> queried_on;
  e.platform->on_free_space = [&](const std::filesystem::path&) {
    // Records which thread ran the disk query.
    queried_on.set_value(std::this_thread::get_id());
    // Bounded, so that a check run on the caller's thread fails the test instead of hanging it.
    released.wait_for(std::chrono::seconds(20));
    return std::optional<DiskSpace>(DiskSpace{5, 9});
  };
  // Sent from the test thread standing in for the window's thread; the call returns while the
  // query is still blocked.
  auto a = e.command("setup_check_folder", {{"path", std::filesystem::temp_directory_path().string()}});
  {
    // Read under the answer's mutex, because the worker thread may resolve it at the same moment.
    std::lock_guard lock(a->m);
    EXPECT_FALSE(a->resolved.has_value()) << "answered before the disk query returned";
  }
  release.set_value();
  ASSERT_TRUE(testing::wait_for_answer(*a));
  // The disk query ran on a thread other than the caller's.
  EXPECT_NE(queried_on.get_future().get(), std::this_thread::get_id());
  ASSERT_TRUE(a->resolved.has_value());
  // The answer carries writable and the fake's free and total byte counts, 5 and 9.
  EXPECT_NE(a->resolved->find(R"("writable":true,"freeBytes":5,"totalBytes":9)"), std::string::npos) << *a->resolved;
}

// While a job is admitted, every job command, including a second install, resolves null and is
// dropped.
TEST(Commands, JobCommandsAreAdmittedOnceAndAnswerNull) {
  Engine e;
  // A kept manifest and its sizes: the admitted install, once it runs, asks no server (the engine
  // has no client) and stops where the download folder cannot be made.
  e.flow().manifest = Manifest{"1.4.0", "https://dl1.korvalix.example/k.exe", "sig"};
  e.flow().state.sizes = SetupInfo{"1.4.0", 1, 1};
  e.flow().download_dir = "/dev/null/Korvalix-Setup";
  LockHolder hold(e.app);  // the admitted job waits behind this, so nothing else runs meanwhile
  // The array form of the options is accepted here.
  auto first = e.command("setup_install", {{"options", json::array({"/x", true, false, true, false})}, {"quick", true}});
  EXPECT_EQ(first->resolved, "null");
  EXPECT_TRUE(e.app.job_running->load());
  for (auto [name, args] : std::vector<std::pair<const char*, json>>{
           {"setup_install", json{{"options", json::array({"/y", true, true, true, true})}, {"quick", false}}},
           {"setup_maintain", json{{"mode", "repair"}}},
           {"setup_uninstall", json{{"keepData", true}}},
           {"setup_close_app_and_continue", json::object()},
           {"setup_retry", json::object()}}) {
    auto a = e.command(name, args);
    EXPECT_EQ(a->resolved, "null") << name;  // dropped, and still answered
  }
  // Only the first install queues behind the holder.
  ASSERT_TRUE(eventually([&] { return e.app.flow->waiting() >= 1; }));
  // Exactly one waiter: none of the dropped commands queued on the flow.
  EXPECT_EQ(e.app.flow->waiting(), 1u);
  hold.release();  // let it end rather than leave it behind
  EXPECT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
}

// setup_state answers null before any publication, and afterwards the last published string rather
// than later unpublished edits.
TEST(Commands, SetupStateAnswersThePublishedCopy) {
  Engine e;
  EXPECT_EQ(e.command("setup_state")->resolved, "null");
  e.flow().state.screen = Screen::installed;
  e.flow().publish();
  e.flow().state.screen = Screen::disk;
  e.flow().publish();
  const auto second = serialize_setup_state(e.flow().state);
  e.flow().state.screen = Screen::failed;  // a working change that is not published
  EXPECT_EQ(e.command("setup_state")->resolved, second);
  const auto events = e.shell->states();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(json::parse(events[0])["screen"], "installed");
  EXPECT_EQ(events[1], second);
}

TEST(Commands, RetryOffTheNetworkScreenStartsAJob) {
  Engine e;
  // Held so job_running can be seen true before the job finishes.
  LockHolder hold(e.app);
  e.command("setup_retry");  // nothing published yet: a Retry job
  EXPECT_TRUE(e.app.job_running->load());
  hold.release();  // with nothing recorded it ends at once; let it, rather than leave it behind
  EXPECT_TRUE(eventually([&] { return !e.app.job_running->load(); }));
}

// Only the exact kinds terms and privacy open a page; other casing, padding and unknown kinds
// resolve null and open nothing.
TEST(Commands, OpenLinkOnlyOpensTheTwoPages) {
  Engine e;
  for (const char* kind : {"terms", "privacy", "Terms", "TERMS", "other", "", "terms "}) {
    EXPECT_EQ(e.command("setup_open_link", {{"kind", kind}})->resolved, "null") << kind;
  }
  const auto opened = e.platform->calls().opened;
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], std::string(TERMS_PAGE_URL));
  EXPECT_EQ(opened[1], std::string(PRIVACY_PAGE_URL));
  EXPECT_NE(opened[0].find("/terms"), std::string::npos);
}

// setup_open_apps_settings opens the system apps settings page and resolves null.
TEST(Commands, AppsSettingsAndExit) {
  Engine e;
  EXPECT_EQ(e.command("setup_open_apps_settings")->resolved, "null");
  EXPECT_EQ(e.platform->calls().opened, (std::vector<std::string>{"ms-settings:appsfeatures"}));
  {
    Engine idle;  // no job: the exit comes at once, and nothing is cancelled
    EXPECT_EQ(idle.command("setup_exit")->resolved, "null");
    EXPECT_EQ(idle.shell->exit_requests(), 1u);
    EXPECT_FALSE(idle.app.control->cancelled.load());
  }
  // A running job is not cut: the exit answers at once, cancels the job and comes once it has ended.
  LockHolder hold(e.app);
  EXPECT_EQ(e.command("setup_exit")->resolved, "null");
  // The cancel flag is set, but the exit is withheld until the held job ends.
  EXPECT_TRUE(e.app.control->cancelled.load());
  EXPECT_EQ(e.shell->exit_requests(), 0u);
  hold.release();
  // The exit request arrives only after the released job finishes.
  EXPECT_TRUE(e.shell->wait_for_exit());
  EXPECT_EQ(e.shell->exit_requests(), 1u);
}

// setup_launch_app reads the record from the platform afresh, launches its binary in its folder
// and exits; with no record it only exits.
TEST(Commands, LaunchAppReadsTheRegistryThenExits) {
  {
    Engine e;  // nothing recorded: nothing started, still exits
    EXPECT_EQ(e.command("setup_launch_app")->resolved, "null");
    EXPECT_TRUE(e.platform->calls().launched.empty());
    EXPECT_EQ(e.shell->exit_requests(), 1u);
  }
  Engine e;
  // This cached record must be ignored in favour of the platform's answer.
  e.flow().installed_app = InstalledApp{"1", "/state/not/used", "x.exe"};
  e.platform->on_read_installed_app = [] { return std::optional<InstalledApp>(InstalledApp{"1", "/opt/k", "k.exe"}); };
  e.command("setup_launch_app");
  const auto launched = e.platform->calls().launched;
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0], (std::pair<std::filesystem::path, std::string>{"/opt/k", "k.exe"}));
  EXPECT_EQ(e.shell->exit_requests(), 1u);
}

// setup_cancel resolves without waiting for the job, sets the cancel flag, and the shell exits
// once the job has ended.
TEST(Commands, CancelAnswersAtOnceWhileAJobRuns) {
  Engine e;
  LockHolder hold(e.app);
  EXPECT_EQ(e.command("setup_cancel")->resolved, "null");
  EXPECT_TRUE(e.app.control->cancelled.load());
  EXPECT_EQ(e.shell->exit_requests(), 0u);
  hold.release();
  EXPECT_TRUE(e.shell->wait_for_exit());
}

}  // namespace
}  // namespace korvalix
