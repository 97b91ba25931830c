// The message a second start sends to the first instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "shell/single_instance.h"

namespace korvalix {
namespace {

TEST(ShellHandOver, RoundTripsFoldersAndArguments) {
  const HandOver cases[] = {
      {"/home/ayşe/İndirilenler", {}},
      {"/tmp", {"--uninstall", "--from-temp"}},
      {"/a b/c", {"", "with space", "  ", "\"quoted\""}},
      {std::string("/bad\xff\xfe utf8"), {std::string("\x80\x81"), "ş"}},
      {"", {"only-arg"}},
  };
  for (const HandOver& h : cases) {
    const std::string message = encode_hand_over(h);
    EXPECT_EQ(decode_hand_over(message), h) << h.working_dir;
  }
}

TEST(ShellHandOver, RefusesForeignOrBrokenMessages) {
  const std::string good = encode_hand_over({"/tmp", {"a", "b"}});
  const std::string cases[] = {
      "",
      "korvalix-hand-over/1",                           // no terminator at all
      std::string("korvalix-hand-over/1\0", 21),        // no working folder
      good.substr(0, good.size() - 1),                  // last argument not terminated
      std::string("korvalix-hand-over/2\0/tmp\0", 26),  // another version
      std::string("something\0/tmp\0a\0", 17),
  };
  for (const std::string& m : cases) EXPECT_EQ(decode_hand_over(m), std::nullopt) << m;
}

TEST(ShellHandOver, WorkingFolderComesFirst) {
  const std::string message = std::string("korvalix-hand-over/1\0/work\0x\0y\0", 31);
  auto h = decode_hand_over(message);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->working_dir, "/work");
  EXPECT_EQ(h->args, (std::vector<std::string>{"x", "y"}));
}


struct RetryCase {
  const char* what;
  std::vector<HandOverReply> replies;  // the last one repeats
  SecondStart expected;
  int tries;
};

// A second start that found the first instance never goes on as a second setup beside it: it hands
// over, or gives up and ends. Only a first instance that is not there leaves it on its own.
TEST(ShellHandOver, ASecondStartThatFoundTheFirstInstanceNeverGoesOnAlone) {
  using R = HandOverReply;
  const RetryCase cases[] = {
      {"taken at once", {R::Taken}, SecondStart::HandedOver, 1},
      {"no first instance", {R::Gone}, SecondStart::Alone, 1},
      {"a first instance that never answers", {R::Unanswered}, SecondStart::HandedOver, 1},
      {"a full queue that frees up", {R::Refused, R::Refused, R::Taken}, SecondStart::HandedOver, 3},
      {"refused, then the first instance ended", {R::Refused, R::Gone}, SecondStart::Alone, 2},
      {"refused, then no answer", {R::Refused, R::Unanswered}, SecondStart::HandedOver, 2},
      {"a queue that stays full", {R::Refused}, SecondStart::HandedOver, HAND_OVER_TRIES},
      // The guard is held, but its holder has no window yet: it is looked for again.
      {"a first instance whose window comes", {R::NoWindowYet, R::NoWindowYet, R::Taken}, SecondStart::HandedOver, 3},
      {"a window that comes to a full queue", {R::NoWindowYet, R::Refused}, SecondStart::HandedOver, HAND_OVER_TRIES},
      {"a holder that ends before its window comes", {R::NoWindowYet, R::Gone}, SecondStart::Alone, 2},
      {"a holder whose window never comes", {R::NoWindowYet}, SecondStart::Alone, HAND_OVER_TRIES},
      {"refused, then the window is gone but the guard still held", {R::Refused, R::NoWindowYet}, SecondStart::Alone,
       HAND_OVER_TRIES},
      {"silent once its window came", {R::NoWindowYet, R::Unanswered}, SecondStart::HandedOver, 2},
  };
  for (const RetryCase& c : cases) {
    int tries = 0;
    int pauses = 0;
    const SecondStart outcome = hand_over_with_retries(
        [&] {
          const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(tries), c.replies.size() - 1);
          ++tries;
          EXPECT_EQ(pauses, tries - 1) << c.what << ": a pause before every further try";
          return c.replies[at];
        },
        [&] { ++pauses; });
    EXPECT_EQ(outcome, c.expected) << c.what;
    EXPECT_EQ(tries, c.tries) << c.what;
    EXPECT_EQ(pauses, c.tries - 1) << c.what;
  }
}

}  // namespace
}  // namespace korvalix
