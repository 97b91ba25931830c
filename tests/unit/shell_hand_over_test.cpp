// The message a second start sends to the first instance.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvalix
