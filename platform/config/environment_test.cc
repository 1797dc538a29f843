#include "platform/config/environment.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::config {
namespace {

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
