#include "platform/config/environment.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::config {
namespace {

TEST(Utf8, LossyConversionReplacesEachMaximalIllFormedSequence) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE2\x82", fffd},                         // truncated three-byte sequence: one replacement
      {"\xE2\x82" "A", fffd + "A"},
      {"\xC0\xAF", fffd + fffd},                  // overlong lead byte is never valid
      {"\xED\xA0\x80", fffd + fffd + fffd},       // surrogate: the second byte is out of range
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // four-byte character
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(utf8_lossy(c.bytes), c.text);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

TEST(SelectProfileName, MatchesTheVariableNameLoosely) {
  struct Case {
    std::vector<EnvVar> env;
    std::string profile;
  };
  const Case cases[] = {
      {{}, "default"},
      {{{"PATH", "/bin"}}, "default"},
      {{{"APP_PROFILE", "dev"}}, "dev"},
      {{{"app_profile", "dev"}}, "dev"},
      {{{" App_Profile\t", "dev"}}, "dev"},
      {{{"\xC2\xA0" "APP_PROFILE\xE3\x80\x80", "dev"}}, "dev"},  // Unicode white space is trimmed too
      {{{"APP_PROFILEX", "dev"}}, "default"},
      {{{"APP PROFILE", "dev"}}, "default"},
      // The value is kept as it stands, white space and case included.
      {{{"APP_PROFILE", " Dev "}}, " Dev "},
      {{{"APP_PROFILE", "d\xFF"}}, "d\xEF\xBF\xBD"},
      // The first matching variable wins; names with bytes that are not UTF-8 never match.
      {{{"APP_PROFILE\xFF", "x"}, {"app_profile", "first"}, {"APP_PROFILE", "second"}}, "first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    EXPECT_EQ(select_profile_name(c.env, "APP_PROFILE", "default"), c.profile);
  }
}

TEST(EscapedBytes, ShowsBytesOutsidePrintableAscii) {
  EXPECT_EQ(escaped_bytes("A\xFF\\ \n"), "A\\xFF\\x5C \\x0A");
}

}  // namespace
}  // namespace platform::config
