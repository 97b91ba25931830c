/*
 * Tests the strict readers for the release manifest and the setup-size record, along with the
 * version parser and the lossy UTF-8 and UTF-16 decoders whose output those readers return. Table
 * tests fix exact outcomes for the object and array forms, repeated keys, trailing bytes, NULs,
 * unpaired surrogate escapes, invalid UTF-8 and numbers beyond range. accept_manifest_text is
 * checked for the order of its checks: version, then a blank signature, then the URL.
 * accept_setup_info_text is checked to require the exact manifest version. A fuzz test mutates
 * valid seeds and checks everything either reader accepts against nlohmann's parser, and a
 * deep-nesting test checks that such input does not crash the readers.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/unicode_text.h"
#include "endpoints.h"
#include "manifest.h"

namespace korvalix {
namespace {

// Built from the first entry of BASE_URLS, so it passes the URL check in accept_manifest_text; the
// refused URLs further down are also derived from BASE_URLS.
const std::string kUrl = std::string(BASE_URLS[0]) + "releases/KorvalixSetup-1.4.0.exe";

// nlohmann escapes its arguments, so spaces, tabs and newlines in a version or signature reach the
// reader as JSON escapes. Its default object type sorts keys, so "platforms" is written before
// "version" and the reader must not depend on key order.
std::string manifest_json(const std::string& version, const std::string& signature, const std::string& url) {
  return nlohmann::json{{"version", version},
                        {"platforms", {{"windows-x86_64", {{"signature", signature}, {"url", url}}}}}}
      .dump();
}

// Accepted: exactly three dot-separated ASCII decimal parts, each fitting 32 bits (4294967295
// passes, 4294967296 fails), one optional '+' per part, leading zeros, and Unicode White_Space
// around the whole text. A fourth part, a suffix, '-', an inner space, a non-ASCII digit or
// malformed UTF-8 gives nullopt.
TEST(ParseVersion, Table) {
  struct Case {
    const char* text;
    // nullopt means the text must be refused.
    std::optional<Version> want;
  };
  const Case cases[] = {
      {"1.4.0", Version{1, 4, 0}},
      {"  1.4.0\t\n", Version{1, 4, 0}},
      {"\u00a0\u30001.4.0\u2029", Version{1, 4, 0}},
      {"+1.4.1", Version{1, 4, 1}},
      {"1.+4.+1", Version{1, 4, 1}},
      {"007.1.2", Version{7, 1, 2}},
      {"4294967295.0.4294967295", Version{4294967295u, 0, 4294967295u}},
      {"1.4", std::nullopt},
      {"1.4.0.2", std::nullopt},
      {"1.4.0.", std::nullopt},
      {"1.4.0-beta", std::nullopt},
      {"-1.0.0", std::nullopt},
      {"4294967296.0.0", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
      {"1..0", std::nullopt},
      {"1.+.0", std::nullopt},
      {"1.-.0", std::nullopt},
      {"++1.0.0", std::nullopt},
      {"1. 4.0", std::nullopt},
      {"1.4.0x", std::nullopt},
      {"\u0661.0.0", std::nullopt},  // non-ASCII digit
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\u200b1.4.0", std::nullopt},  // zero-width space is not White_Space
      {"\xC0\xA0" "1.4.0", std::nullopt},  // an overlong form of U+00A0 is no character at all
      {"1.4.0\xE0\x80\xA0", std::nullopt},  // nor is an overlong form of a space
  };
  // The input text is streamed as the failure message, so a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << c.text;
}

// Parts compare as numbers, not as text: "1.10.0" is greater than "1.9.9" because 10 > 9, although
// '1' sorts before '9'. Leading zeros and surrounding spaces drop out, so " 001.4.0 " equals
// "1.4.0".
TEST(ParseVersion, ComparisonIsNumericByPart) {
  EXPECT_GT(*parse_version("1.10.0"), *parse_version("1.9.9"));
  EXPECT_GT(*parse_version("2.0.0"), *parse_version("1.99.99"));
  EXPECT_GT(*parse_version("1.4.10"), *parse_version("1.4.9"));
  EXPECT_EQ(*parse_version("1.4.0"), *parse_version(" 001.4.0 "));
  EXPECT_LT(*parse_version("0.0.1"), *parse_version("0.1.0"));
}

// A cut-short sequence whose bytes so far are valid becomes a single U+FFFD, while bytes that
// cannot continue a valid sequence at that point (overlong, surrogate range, above U+10FFFF)
// become one U+FFFD each. Valid multibyte text and embedded NUL bytes pass through unchanged.
TEST(DecodeUtf8Lossy, ReplacesEachInvalidSequence) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA7\xC4\x9F\xE2\x80\x99\xF0\x9F\x98\x80", "\xC3\xA7\xC4\x9F\xE2\x80\x99\xF0\x9F\x98\x80"},
      {"a\xFFz", "a\uFFFDz"},
      {"a\xC3", "a\uFFFD"},
      {"\xE2\x80z", "\uFFFDz"},                    // truncated three-byte sequence: one replacement
      {"\xC0\xAF", "\uFFFD\uFFFD"},                // overlong
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},      // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xF0\x9F\x98", "\uFFFD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // The failure message prints the raw input bytes.
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.want) << c.in;
}

// A high surrogate followed by a low one becomes a single four-byte UTF-8 character; every lone or
// reversed surrogate becomes its own U+FFFD. NUL is kept.
TEST(DecodeUtf16Lossy, PairsSurrogatesAndReplacesUnpairedOnes) {
  struct Case {
    std::u16string in;
    std::string want;
  };
  const Case cases[] = {
      {u"plain", "plain"},
      {u"\u00e7\u011f\u2019\U0001F600", "\xC3\xA7\xC4\x9F\xE2\x80\x99\xF0\x9F\x98\x80"},
      {std::u16string{u'a', char16_t(0xD800), u'b'}, "a\uFFFDb"},          // lone high surrogate
      {std::u16string{u'a', char16_t(0xDC00)}, "a\uFFFD"},                 // lone low surrogate
      {std::u16string{char16_t(0xD83D)}, "\uFFFD"},                        // high surrogate at the end
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\uFFFD\uFFFD"},  // a pair the wrong way round
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  // The message prints the expected UTF-8 text, since the UTF-16 input has no ostream output.
  for (const auto& c : cases) EXPECT_EQ(decode_utf16_lossy(std::u16string_view(c.in)), c.want) << c.want;
}

// Each document must read to the same record. The array form is positional: version then
// platforms, and inside the platform entry, signature then url. Platforms in array form is a
// one-element array holding only our platform's entry.
TEST(ReadRawManifest, ObjectAndArrayForms) {
  const RawManifest want{"1.4.0", {{"c2ln", kUrl}}};
  const std::string docs[] = {
      manifest_json("1.4.0", "c2ln", kUrl),
      R"({"version":"1.4.0","platforms":{"windows-x86_64":["c2ln",")" + kUrl + R"("]}})",
      R"(["1.4.0",[["c2ln",")" + kUrl + R"("]]])",
      R"(["1.4.0",{"windows-x86_64":{"url":")" + kUrl + R"(","signature":"c2ln"}}])",
      // Unknown keys at every level, other platforms beside ours, surrounding whitespace.
      " \r\n\t{\"notes\":{\"a\":[1,2,null]},\"version\":\"1.4.0\",\"platforms\":{\"linux-x86_64\":{\"url\":1},"
      "\"windows-x86_64\":{\"signature\":\"c2ln\",\"url\":\"" + kUrl + "\",\"size\":5}}} \n",
  };
  // r.error() is only reached when no value was read, because ASSERT_TRUE stops at the first
  // failure.
  for (const auto& d : docs) {
    auto r = read_raw_manifest(d);
    ASSERT_TRUE(r.has_value()) << d << ": " << r.error();
    EXPECT_EQ(*r, want) << d;
  }
}

TEST(ReadRawManifest, RejectsWhatIsNotStrictlyTheRecord) {
  const std::string sig = R"("signature":"c2ln")";
  const std::string url = R"("url":")" + kUrl + "\"";
  const std::string platform = "{" + sig + "," + url + "}";
  const std::string docs[] = {
      "",
      "   ",
      "null",
      "\"1.4.0\"",
      R"({"platforms":{"windows-x86_64":)" + platform + "}}",                          // no version
      R"({"version":"1.4.0"})",                                                        // no platforms
      R"({"version":"1.4.0","platforms":{}})",                                         // no windows-x86_64
      R"({"version":"1.4.0","platforms":{"Windows-x86_64":)" + platform + "}}",        // keys are case-sensitive
      R"({"Version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","platforms":{"windows-x86_64":{)" + sig + "}}}",           // no url
      R"({"version":null,"platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"version":140,"platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","platforms":{"windows-x86_64":{"signature":["c2ln"],)" + url + "}}}",
      R"({"version":"1.4.0","platforms":{"windows-x86_64":{"signature":"c2ln","url":null}}})",
      R"({"version":"1.4.0","platforms":"windows-x86_64"})",
      R"({"version":"1.4.0","version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",  // twice
      R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + R"(,"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","platforms":{"windows-x86_64":{)" + sig + "," + sig + "," + url + "}}}",
      R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}} x",                  // garbage after
      R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}{}",
      R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}",                     // cut short
      R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "},}",                   // trailing comma
      "\xEF\xBB\xBF" R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",      // byte order mark
      R"({"version":"1.4.0" /*c*/,"platforms":{"windows-x86_64":)" + platform + "}}",              // comment
      R"(["1.4.0"])",                                                                               // array too short
      R"(["1.4.0",[["c2ln",")" + kUrl + R"("]],1])",                                                // too long
      R"(["1.4.0",[]])",
      R"(["1.4.0",[["c2ln",")" + kUrl + R"(",""]]])",
      // A NUL ends nothing: after the document it is trailing text like any other.
      R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}" + std::string(1, '\0'),
      R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}} " + std::string(1, '\0') + "x",
      R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}\n" + std::string(1, '\0') + "{}",
      R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}" + std::string(1, '\0') + "}",
      R"({"version":"1.4.0",)" + std::string(1, '\0') + R"("platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + R"(},"x":")" + std::string(1, '\0') + "\"}",
      // Broken escapes stay refused, wherever they are.
      R"({"x":"\ud83d\uZZZZ","version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"x":"\ud83d\u00","version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"x":"\ud83","version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",
  };
  for (const auto& d : docs) EXPECT_FALSE(read_raw_manifest(d).has_value()) << d;
  // read_setup_info follows the same trailing-byte rule: a NUL after a complete record is refused
  // like any other text.
  const std::string sizes = R"({"version":"1.4.0","downloadBytes":1,"installedBytes":2})";
  EXPECT_TRUE(read_setup_info(sizes).has_value());
  EXPECT_FALSE(read_setup_info(sizes + std::string(1, '\0')).has_value());
  EXPECT_FALSE(read_setup_info(sizes + std::string(1, '\0') + "garbage").has_value());
}

// JSON allows a \u escape of a surrogate that has no partner. Where nothing reads it, it changes
// nothing; a field that is read holds U+FFFD in its place, as for an invalid UTF-8 sequence.
TEST(ReadRawManifest, UnpairedSurrogateEscapes) {
  const std::string platform = R"({"signature":"c2ln","url":")" + kUrl + R"("})";
  // Each unpaired surrogate here sits in a key or value the reader skips, so the result equals the
  // clean record and accept_manifest_text still accepts it.
  const std::string skipped[] = {
      R"({"notes":"Yeni \ud83d","version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","notes":["\ude00\ud83d","\uDBFF"],"platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"\udc00":1,"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","platforms":{"linux-\ud800":{"url":"\ud800"},"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","platforms":{"windows-x86_64":{"signature":"c2ln","url":")" + kUrl +
          R"(","size":"\ud83d\ud83d"}}})",
      R"(["1.4.0",{"windows-x86_64":)" + platform + R"(,"x":"\ud83d"}])",
  };
  for (const auto& d : skipped) {
    auto r = read_raw_manifest(d);
    ASSERT_TRUE(r.has_value()) << d << ": " << r.error();
    EXPECT_EQ(*r, (RawManifest{"1.4.0", {{"c2ln", kUrl}}})) << d;
    EXPECT_TRUE(accept_manifest_text(d).has_value()) << d;
  }

  struct Case {
    const char* escaped;  // the signature as written in the document
    std::string read;
  };
  const Case cases[] = {
      {R"(c2ln\ud83d)", "c2ln\uFFFD"},
      {R"(\ud83d\ude00)", "\U0001F600"},  // a pair is one character
      {R"(\ud83d\ud83d\ude00)", "\uFFFD\U0001F600"},
      {R"(\ude00\ud83d)", "\uFFFD\uFFFD"},
      {R"(\uD83Dx\uDE00)", "\uFFFDx\uFFFD"},
      {R"(\ud83d\u0041)", "\uFFFDA"},
      {R"(\ud83d\n)", "\uFFFD\n"},
      {R"(\ud83d\\ude00)", "\uFFFD\\ude00"},
      {R"(\\ud83d)", "\\ud83d"},  // an escaped backslash, then plain letters
      {R"(\\\ud83d)", "\\\uFFFD"},
      {R"(\u0000\ud800)", std::string(1, '\0') + "\uFFFD"},
  };
  // Each case is placed as the signature, a field the reader returns, so the replacement is
  // visible.
  for (const Case& c : cases) {
    const std::string d =
        R"({"version":"1.4.0","platforms":{"windows-x86_64":{"signature":")" + std::string(c.escaped) +
        R"(","url":")" + kUrl + R"("}}})";
    auto r = read_raw_manifest(d);
    ASSERT_TRUE(r.has_value()) << d << ": " << r.error();
    EXPECT_EQ(r->platforms.windows_x86_64.signature, c.read) << d;
  }

  // A read version holding one is read, and then is no version.
  const std::string bad_version = R"({"version":"1.4.0\ud800","platforms":{"windows-x86_64":)" + platform + "}}";
  // At the raw level the version is read with U+FFFD in place. accept_manifest_text then refuses
  // it because parse_version does not count U+FFFD as White_Space, and the rejection carries the
  // read text.
  auto raw = read_raw_manifest(bad_version);
  ASSERT_TRUE(raw.has_value()) << raw.error();
  EXPECT_EQ(raw->version, "1.4.0\uFFFD");
  auto accepted = accept_manifest_text(bad_version);
  ASSERT_FALSE(accepted.has_value());
  EXPECT_EQ(accepted.error(), ManifestRejection(ManifestInvalid{"sürüm ayrıştırılamadı: 1.4.0\uFFFD"}));

  // The setup-size reader replaces the same way; the "note" key is skipped.
  auto sizes = read_setup_info(R"({"note":"\udfff","version":"\ud800","downloadBytes":1,"installedBytes":2})");
  ASSERT_TRUE(sizes.has_value()) << sizes.error();
  EXPECT_EQ(sizes->version, "\uFFFD");
}

// Only listed keys must be unique. Repeats among skipped keys are fine at any depth, including
// "size" inside the platform object.
TEST(ReadRawManifest, SkippedKeysMayRepeat) {
  // "size" is repeated while "signature" and "url" each appear once.
  const std::string platform = R"({"signature":"c2ln","url":"u","size":1,"size":2})";
  const std::string docs[] = {
      R"({"x":1,"x":{"a":1,"a":2},"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","platforms":{"linux":1,"linux":2,"windows-x86_64":)" + platform + "}}",
      R"(["1.4.0",[)" + platform + "]]",
  };
  // Each document still yields the url from the shared platform object.
  for (const auto& d : docs) {
    auto r = read_raw_manifest(d);
    ASSERT_TRUE(r.has_value()) << d << ": " << r.error();
    EXPECT_EQ(r->platforms.windows_x86_64.url, "u");
  }
  // A repeated listed key inside a skipped value is skipped with it.
  EXPECT_TRUE(read_setup_info(R"({"old":{"version":"1","version":"2"},"version":"1","downloadBytes":1,)"
                              R"("installedBytes":2})")
                  .has_value());
  // Keys holding the byte that marks repeats are ordinary keys after decoding.
  EXPECT_TRUE(read_setup_info("{\"\xFFversion\":1,\"version\":\"1\",\"downloadBytes\":1,\"installedBytes\":2}")
                  .has_value());
}

// Numbers beyond a double's range are fine where nothing reads them, and still refused where a
// field is read.
TEST(ReadRawManifest, OutOfRangeNumbersUnderSkippedKeys) {
  // 1e99999 is beyond a double's range but sits under the skipped "size" key, so the document is
  // still accepted.
  const std::string platform = R"({"signature":"c2ln","url":"u","size":1e99999})";
  // Four hundred nines, far beyond any 64-bit integer.
  const std::string digits(400, '9');
  const std::string docs[] = {
      R"({"x":1e99999,"version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","x":[-1E+99999,)" + digits + R"(,1e-99999],"platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","platforms":{"other":{"n":-)" + digits + R"(.5e999},"windows-x86_64":)" + platform + "}}",
      R"({"note":"1e99999 \"1e99999\"","version":"1.4.0","platforms":{"windows-x86_64":)" + platform + "}}",
  };
  for (const auto& d : docs) {
    auto r = read_raw_manifest(d);
    ASSERT_TRUE(r.has_value()) << d << ": " << r.error();
    EXPECT_EQ(r->platforms.windows_x86_64.url, "u");
  }
  // Number-like text inside strings stays text, including after an escaped quote.
  auto noted = read_raw_manifest(R"({"version":"1.4.0","platforms":{"windows-x86_64":{"signature":"1e99999",)"
                                 R"("url":"u\"1e99999"}}})");
  ASSERT_TRUE(noted.has_value()) << noted.error();
  EXPECT_EQ(noted->platforms.windows_x86_64.signature, "1e99999");  // texts are never touched
  EXPECT_EQ(noted->platforms.windows_x86_64.url, "u\"1e99999");

  // The first document goes to read_raw_manifest because its version field is read; the rest go to
  // read_setup_info. The last two are malformed number syntax, which is refused even under a
  // skipped key: only range is forgiven, not grammar.
  const std::string bad[] = {
      R"({"version":1e99999,"platforms":{"windows-x86_64":)" + platform + "}}",
      R"({"version":"1.4.0","downloadBytes":1e99999,"installedBytes":2})",
      R"({"version":"1.4.0","downloadBytes":)" + digits + R"(,"installedBytes":2})",
      R"(["1.4.0",1,1e99999])",
      R"({"x":1e99999x,"version":"1.4.0","downloadBytes":1,"installedBytes":2})",
      R"({"x":01e99999,"version":"1.4.0","downloadBytes":1,"installedBytes":2})",
  };
  EXPECT_FALSE(read_raw_manifest(bad[0]).has_value());
  for (std::size_t i = 1; i < std::size(bad); ++i) EXPECT_FALSE(read_setup_info(bad[i]).has_value()) << bad[i];
  // Contrast: the same out-of-range number under the skipped "x" key is accepted by
  // read_setup_info.
  EXPECT_TRUE(read_setup_info(R"({"x":1e99999,"version":"1.4.0","downloadBytes":1,"installedBytes":2})").has_value());
}

// Invalid UTF-8 inside a read string turns into U+FFFD rather than failing the document.
TEST(ReadRawManifest, InvalidUtf8BecomesReplacementCharacter) {
  const std::string d = "{\"version\":\"1.4.0\xFF\",\"platforms\":{\"windows-x86_64\":{\"signature\":\"s\xC3\","
                        "\"url\":\"" + kUrl + "\"}}}";
  auto r = read_raw_manifest(d);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->version, "1.4.0\uFFFD");
  EXPECT_EQ(r->platforms.windows_x86_64.signature, "s\uFFFD");
}

// Sizes must be unsigned JSON integers up to 18446744073709551615, the largest uint64. The array
// form is [version, downloadBytes, installedBytes], and keys may come in any order.
TEST(ReadSetupInfo, FormsAndIntegers) {
  auto r = read_setup_info(R"({"installedBytes":2,"extra":[],"downloadBytes":18446744073709551615,"version":"1.4.0"})");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (SetupInfo{"1.4.0", 18446744073709551615ull, 2}));
  r = read_setup_info(R"(["1.4.0", 0, 7])");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, (SetupInfo{"1.4.0", 0, 7}));

  // Refused: a sign (even -0), a fraction or exponent (even 1.0 and 1e3), one past the uint64
  // limit, non-numbers, a missing or repeated field, wrong array lengths, trailing text and a
  // leading zero.
  const char* bad[] = {
      R"({"version":"1.4.0","downloadBytes":-1,"installedBytes":2})",
      R"({"version":"1.4.0","downloadBytes":-0,"installedBytes":2})",
      R"({"version":"1.4.0","downloadBytes":1.5,"installedBytes":2})",
      R"({"version":"1.4.0","downloadBytes":1.0,"installedBytes":2})",
      R"({"version":"1.4.0","downloadBytes":1e3,"installedBytes":2})",
      R"({"version":"1.4.0","downloadBytes":18446744073709551616,"installedBytes":2})",
      R"({"version":"1.4.0","downloadBytes":"1","installedBytes":2})",
      R"({"version":"1.4.0","downloadBytes":null,"installedBytes":2})",
      R"({"version":"1.4.0","downloadBytes":true,"installedBytes":2})",
      R"({"version":"1.4.0","downloadBytes":1})",
      R"({"version":"1.4.0","downloadBytes":1,"installedBytes":2,"downloadBytes":1})",
      R"({"version":1,"downloadBytes":1,"installedBytes":2})",
      R"(["1.4.0",1])",
      R"(["1.4.0",1,2,3])",
      R"({"version":"1.4.0","downloadBytes":1,"installedBytes":2}])",
      R"({"version":"1.4.0","downloadBytes":01,"installedBytes":2})",
  };
  for (const char* d : bad) EXPECT_FALSE(read_setup_info(d).has_value()) << d;
}

// The version text is kept untrimmed, while whitespace around the signature is trimmed. The checks
// run in order: parseable version, non-blank signature, allowed URL. In the first case "1.4"
// decides even though the signature and URL are also bad.
TEST(ValidateManifest, ChecksInOrderAndTrimsTheSignature) {
  auto ok = accept_manifest_text(manifest_json(" 1.4.0 ", " \r\nc2ln\n\t", kUrl));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, (Manifest{" 1.4.0 ", kUrl, "c2ln"}));

  // Rejections compare by value, so the message must include the offending version text.
  const ManifestRejection unreadable_version = ManifestInvalid{"sürüm ayrıştırılamadı: 1.4"};
  const ManifestRejection blank = ManifestInvalid{"imza boş"};
  const ManifestRejection not_allowed = ManifestNotAllowed{};
  struct Case {
    std::string version, signature, url;
    ManifestRejection want;
  };
  const Case cases[] = {
      // Several faults at once: the first check in order decides.
      {"1.4", " \n ", "https://evil.example/x.exe", unreadable_version},
      {"1.4.0", " \r\n\t ", "https://evil.example/x.exe", blank},
      {"1.4.0", "", kUrl, blank},
      {"1.4.0", "c2ln", "https://evil.example/x.exe", not_allowed},
      {"1.4.0", "c2ln", "http://" + std::string(BASE_URLS[0].substr(8)), not_allowed},
      {"1.4.0", "c2ln", std::string(BASE_URLS[1].substr(0, BASE_URLS[1].size() - 1)) + ":8443/x.exe", not_allowed},
      {"1.4.0", "c2ln", "", not_allowed},
  };
  for (const auto& c : cases) {
    auto r = accept_manifest_text(manifest_json(c.version, c.signature, c.url));
    ASSERT_FALSE(r.has_value()) << c.version << c.url;
    EXPECT_EQ(r.error(), c.want) << c.version << "|" << c.signature << "|" << c.url;
  }
  // A document that cannot be read at all is reported as ManifestInvalid; only the alternative is
  // checked, not its message.
  auto unreadable = accept_manifest_text("{");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(std::holds_alternative<ManifestInvalid>(unreadable.error()));
}

// Failures give nullopt rather than an error. Versions must match as exact text: " 1.4.0" is
// refused although it parses to the same Version.
TEST(AcceptSetupInfo, OnlyForExactlyTheManifestVersion) {
  const std::string doc = R"({"version":"1.4.0","downloadBytes":10,"installedBytes":20})";
  EXPECT_EQ(accept_setup_info_text(doc, "1.4.0"), (SetupInfo{"1.4.0", 10, 20}));
  EXPECT_EQ(accept_setup_info_text(doc, " 1.4.0"), std::nullopt);
  EXPECT_EQ(accept_setup_info_text(doc, "1.4.1"), std::nullopt);
  EXPECT_EQ(accept_setup_info_text(R"({"version":" 1.4.0 ","downloadBytes":10,"installedBytes":20})", "1.4.0"),
            std::nullopt);
  EXPECT_EQ(accept_setup_info_text("not json", "1.4.0"), std::nullopt);
}

// Mutated documents: the readers must never crash, and whatever they accept must be a document a
// plain JSON reader finds well-formed, with the fields it would read.
std::string mutate(std::string s, std::mt19937& rng) {
  // Pieces are JSON punctuation, literals, the listed key names, bytes that break UTF-8, escapes
  // for NUL and an unpaired surrogate, and a space.
  static const std::string pieces[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "null", "1", "-1", "1.5",
                                       "\"version\"", "\"url\"", "\"signature\"", "\"windows-x86_64\"",
                                       "\"downloadBytes\"", "\xFF", "\xC3", "\\u0000", "\\ud800", " ", "\x00"};
  // Between one and four edits per document.
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    // pos can equal size, so an insertion can append at the end.
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 5) {
      case 0:
        // Erases one to three bytes; erase clips the count at the end of the string.
        if (!s.empty() && pos < s.size()) s.erase(pos, 1 + rng() % 3);
        break;
      case 1:
        s.insert(pos, pieces[rng() % std::size(pieces)]);
        break;
      case 2:
        // Overwrites one byte with any of the 256 values.
        if (pos < s.size()) s[pos] = static_cast<char>(rng() % 256);
        break;
      case 3: {  // duplicate a slice
        if (s.empty()) break;
        // a is below size and len is at most size - a, so the slice stays inside the string.
        const std::size_t a = rng() % s.size(), len = rng() % (s.size() - a + 1);
        s.insert(pos, s.substr(a, len));
        break;
      }
      default:
        // Truncates at pos, producing cut-short documents.
        s = s.substr(0, pos);
        break;
    }
  }
  return s;
}

// Whether `v` reads as the record with these fields, the same rules written the simple way.
const nlohmann::json* field(const nlohmann::json& v, std::size_t index, const char* key, std::size_t count) {
  // An array must have exactly count elements and is read by position, as the strict reader does.
  if (v.is_array()) return v.size() == count ? &v[index] : nullptr;
  // An object is read by key; nlohmann keeps only the last copy of a repeated key.
  if (v.is_object() && v.contains(key)) return &v[key];
  // Any other value, or an object missing the key, does not count as the record.
  return nullptr;
}

TEST(ReaderFuzz, MutatedDocumentsNeverCrashAndOnlyValidOnesPass) {
  // A fixed seed makes every run see the same documents, so a failure can be reproduced.
  std::mt19937 rng(20261215);
  const std::string manifest_seeds[] = {
      manifest_json("1.4.0", "c2ln", kUrl),
      R"(["1.4.0",[["c2ln",")" + kUrl + R"("]]])",
      R"({"a":[{"b":null}],"version":"1.4.0","platforms":{"x":1,"windows-x86_64":{"signature":"c2ln","url":"u"}}})",
  };
  const std::string sizes_seeds[] = {
      R"({"version":"1.4.0","downloadBytes":123,"installedBytes":456})",
      R"(["1.4.0",123,456])",
  };
  int accepted = 0;
  int with_unpaired_surrogates = 0;
  // Odd rounds mutate a manifest seed and even rounds a size seed, but both readers run on every
  // document.
  for (int i = 0; i < 20000; ++i) {
    const std::string doc = mutate(i % 2 ? manifest_seeds[rng() % 3] : sizes_seeds[rng() % 2], rng);
    auto m = read_raw_manifest(doc);
    auto s = read_setup_info(doc);
    // Only documents that one of the readers accepted are compared.
    if (!m && !s) continue;
    ++accepted;
    // nlohmann's own parser: well-formed check (it keeps the last of duplicate keys, which the
    // strict reader refuses, so only accepted documents are compared). It refuses an escaped
    // unpaired surrogate, which JSON allows and the strict reader takes: such a document is only
    // checked for being otherwise well-formed.
    ASSERT_EQ(doc.find('\0'), std::string::npos) << doc;
    // A byte order mark is refused, so no accepted document may start with one.
    ASSERT_FALSE(doc.starts_with("\xEF\xBB\xBF")) << doc;
    nlohmann::json plain;
    try {
      // Decoding first gives nlohmann valid UTF-8, with invalid bytes already replaced by U+FFFD
      // as the strict reader does.
      plain = nlohmann::json::parse(decode_utf8_lossy(doc));
    } catch (const nlohmann::json::parse_error& e) {
      // The only parse failure tolerated is nlohmann refusing an escaped unpaired surrogate.
      ASSERT_NE(std::string(e.what()).find("surrogate"), std::string::npos) << doc << ": " << e.what();
      ++with_unpaired_surrogates;
      continue;
    }
    if (m) {
      // The manifest has two fields, its platforms entry holds one platform, and the platform has
      // two fields.
      const auto* version = field(plain, 0, "version", 2);
      const auto* platforms = field(plain, 1, "platforms", 2);
      ASSERT_TRUE(version && platforms && version->is_string()) << doc;
      EXPECT_EQ(version->get<std::string>(), m->version) << doc;
      const auto* platform = field(*platforms, 0, "windows-x86_64", 1);
      ASSERT_TRUE(platform) << doc;
      const auto* sig = field(*platform, 0, "signature", 2);
      const auto* url = field(*platform, 1, "url", 2);
      ASSERT_TRUE(sig && url && sig->is_string() && url->is_string()) << doc;
      EXPECT_EQ(sig->get<std::string>(), m->platforms.windows_x86_64.signature) << doc;
      EXPECT_EQ(url->get<std::string>(), m->platforms.windows_x86_64.url) << doc;
    }
    if (s) {
      // The size record has three fields in either form.
      const auto* version = field(plain, 0, "version", 3);
      const auto* down = field(plain, 1, "downloadBytes", 3);
      const auto* inst = field(plain, 2, "installedBytes", 3);
      // The unsigned checks mirror the reader's refusal of signs, fractions and exponents.
      ASSERT_TRUE(version && down && inst && version->is_string() && down->is_number_unsigned() &&
                  inst->is_number_unsigned())
          << doc;
      EXPECT_EQ(version->get<std::string>(), s->version) << doc;
      EXPECT_EQ(down->get<std::uint64_t>(), s->downloadBytes) << doc;
      EXPECT_EQ(inst->get<std::uint64_t>(), s->installedBytes) << doc;
    }
  }
  // Some mutations must leave valid documents, or the comparisons above never run.
  EXPECT_GT(accepted, 0);  // the mutations also keep some documents valid, so both paths are exercised
  // Documents skipped for surrogates must not make up every accepted document, so at least one
  // field comparison happens.
  EXPECT_LT(with_unpaired_surrogates, accepted);
}

TEST(ReaderFuzz, DeepNestingIsNotACrash) {
  // Two hundred thousand nested arrays under the skipped "x" key must not crash the reader. The
  // document is still accepted and reads its platform from the array form.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  auto ok = read_raw_manifest(R"({"x":)" + deep + R"(,"version":"1.0.0","platforms":[["s","u"]]})");
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->platforms.windows_x86_64.url, "u");
  // The same depth, left unclosed, is refused rather than crashing read_setup_info.
  EXPECT_FALSE(read_setup_info(std::string(200000, '[')).has_value());
}

}  // namespace
}  // namespace korvalix
