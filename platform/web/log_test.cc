#include "platform/web/log.h"

#include <gtest/gtest.h>

#include "platform/web/log_text.h"

#include <string>

namespace platform::web {
namespace {

TEST(EscapeForLog, WritesControlsAndBrokenUtf8AsEscapesAndKeepsOtherText) {
  struct Case {
    std::string text;
    std::string logged;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text, \"quotes\" and \\backslashes\\", "plain text, \"quotes\" and \\backslashes\\"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[2J\x1b]0;title\x07\x7f", "\\x1b[2J\\x1b]0;title\\x07\\x7f"},
      // Other scripts stay readable; the C1 controls do not pass.
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB2 \xC2\xA0", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB2 \xC2\xA0"},
      {"\xC2\x85 \xC2\x9B" "31m", "\\u0085 \\u009b31m"},
      // A lone CSI byte, a stray continuation byte, overlong forms, a
      // surrogate, a code point past U+10FFFF and a sequence cut short.
      {"\x9B" "2J", "\\x9b2J"},
      {"\x80", "\\x80"},
      {"\xC0\x8A \xE0\x80\x8A", "\\xc0\\x8a \\xe0\\x80\\x8a"},
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"\xE2\x82", "\\xe2\\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_for_log(c.text, 1000), c.logged) << c.logged;
}

TEST(EscapeForLog, CutsAtTheLimitBetweenWholeCharactersAndEscapes) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string logged;
  };
  const Case cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef...(1 more bytes)"},
      // An escape or a character that would pass the limit is left out whole.
      {"abcde\n", 6, "abcde...(1 more bytes)"},
      {"abcd\xE2\x82\xAC", 6, "abcd...(3 more bytes)"},
      {"\x1b\x1b", 5, "\\x1b...(1 more bytes)"},
      {"abc", 0, "...(3 more bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_for_log(c.text, c.limit), c.logged) << c.logged;
}

TEST(Logger, EveryLineIsWrittenEscapedAndCut) {
  const Logger logger(LogLevel::Debug, false);
  ::testing::internal::CaptureStdout();
  logger.warn("    => field `type`: x\nFAKE LINE\x1b[2J");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "    => field `type`: x\\nFAKE LINE\\x1b[2J\n");

  ::testing::internal::CaptureStderr();
  print_failure("request handler failed: " + std::string(kLogLineLimit, 'x'));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "request handler failed: " + std::string(kLogLineLimit - 24, 'x') + "...(24 more bytes)\n");
}

}  // namespace
}  // namespace platform::web
