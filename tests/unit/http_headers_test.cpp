#include "http_headers.h"

#include <gtest/gtest.h>

#include <string>

namespace korvalix {
namespace {

using Size = std::optional<std::uint64_t>;

struct HeaderCase {
  std::optional<std::string> value;
  Size expected;
};

class ContentLengthTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(ContentLengthTest, Reads) {
  const auto& c = GetParam();
  std::optional<std::string_view> v;
  if (c.value) v = *c.value;
  EXPECT_EQ(content_length_value(v), c.expected) << c.value.value_or("<absent>");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentLengthTest,
    testing::Values(HeaderCase{"123", 123}, HeaderCase{"0", 0}, HeaderCase{"+52428800", 52428800},
                    HeaderCase{"007", 7}, HeaderCase{"18446744073709551615", UINT64_MAX},
                    HeaderCase{"18446744073709551616", std::nullopt},
                    HeaderCase{"99999999999999999999", std::nullopt},
                    HeaderCase{" 123", std::nullopt}, HeaderCase{"123 ", std::nullopt},
                    HeaderCase{"\t123", std::nullopt}, HeaderCase{"", std::nullopt},
                    HeaderCase{"+", std::nullopt}, HeaderCase{"-", std::nullopt},
                    HeaderCase{"-5", std::nullopt}, HeaderCase{"++5", std::nullopt},
                    HeaderCase{"12a", std::nullopt}, HeaderCase{"1,2", std::nullopt},
                    HeaderCase{"\xd9\xa3", std::nullopt},  // a non-ASCII digit
                    HeaderCase{std::string("12\0", 3), std::nullopt},
                    HeaderCase{std::nullopt, std::nullopt}));

class ContentRangeTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(ContentRangeTest, ReadsTheTotal) {
  const auto& c = GetParam();
  std::optional<std::string_view> v;
  if (c.value) v = *c.value;
  EXPECT_EQ(content_range_value(v), c.expected) << c.value.value_or("<absent>");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContentRangeTest,
    testing::Values(HeaderCase{"bytes 100-999/1000", 1000}, HeaderCase{"bytes 100-999/ 1000\t", 1000},
                    HeaderCase{"bytes 0-0/+7", 7}, HeaderCase{"bytes 100-999/*", std::nullopt},
                    HeaderCase{"bytes */1000", 1000}, HeaderCase{"a/b/42", 42},
                    HeaderCase{"1000", 1000}, HeaderCase{" 1000 ", 1000},
                    HeaderCase{"bytes 100-999", std::nullopt}, HeaderCase{"bytes 1-2/", std::nullopt},
                    HeaderCase{"bytes 1-2/+", std::nullopt},
                    HeaderCase{"bytes 1-2/18446744073709551616", std::nullopt},
                    HeaderCase{"bytes 1-2/10\xc2\xa0", std::nullopt},
                    HeaderCase{"bytes 1-2/1 0", std::nullopt}, HeaderCase{"", std::nullopt},
                    HeaderCase{std::nullopt, std::nullopt}));

TEST(ResponseHeaders, LookUpByNameAnyCase) {
  HttpResponse r;
  r.headers = {{"content-length", "+2048"}, {"Content-Range", "bytes 1024-2047/4096"}};
  EXPECT_EQ(content_length_size(r), Size{2048});
  EXPECT_EQ(content_range_total(r), Size{4096});
  EXPECT_EQ(content_range_total(HttpResponse{}), std::nullopt);
  EXPECT_EQ(content_length_size(HttpResponse{}), std::nullopt);
}

}  // namespace
}  // namespace korvalix
