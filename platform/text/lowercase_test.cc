#include "platform/text/lowercase.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace platform::text {
namespace {

TEST(ToLower, MapsByTheUnicodeLowerCaseMapping) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"TEAM", "team"},
      {"Game_Updates-2", "game_updates-2"},
      {"", ""},
      {"\xC3\x84RGER", "\xC3\xA4rger"},                    // Ä
      {"\xE2\x84\xAA" "ELVIN", "kelvin"},                  // the Kelvin sign becomes an ASCII k
      {"\xC4\xB0", "i\xCC\x87"},                           // İ: i and the combining dot above
      {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80"},  // МИР
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},            // a four-byte letter (Deseret)
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
}

TEST(ToLower, CapitalSigmaTakesTheFinalFormAtTheEndOfAWord) {
  // ΟΔΟΣ -> οδος with a final sigma; Σ alone or before a letter is σ.
  EXPECT_EQ(to_lower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");
  EXPECT_EQ(to_lower("\xCE\xA3"), "\xCF\x83");
  EXPECT_EQ(to_lower("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");
}

TEST(ToLower, DoesNotDependOnTheProcessLocale) {
  // The "C" locale knows no letters beyond ASCII; the mapping is the same.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(to_lower("\xC3\x84RGER \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xC3\xA4rger \xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");
  std::setlocale(LC_ALL, before.c_str());
}

TEST(ToLower, CopiesBytesThatAreNotUtf8) {
  EXPECT_EQ(to_lower("A\xFF" "B\xC3"), "a\xFF" "b\xC3");
  EXPECT_EQ(to_lower("\xC0\xAF" "X"), "\xC0\xAF" "x");  // an overlong form is not decoded
  EXPECT_EQ(to_lower("\xED\xA0\x80"), "\xED\xA0\x80");  // nor is a surrogate
}

}  // namespace
}  // namespace platform::text
