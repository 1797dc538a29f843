/*
 * Checks that append_json writes exact JSON text, including a fractional timestamp and escaped
 * strings, and that it appends after existing buffer content.
 */
#include "tovrel_lib/src/site/site_update.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrel::site {
namespace {

TEST(SiteUpdateJson, WritesTheFourKeysInOrderWithoutWhitespace) {
  struct Case {
    SiteUpdate update;
    std::string json;
  };
  const Case cases[] = {
      {{{1599169238, 0}, "/index.html", "abc", "/assets/index/12"},
       R"({"timestamp":"2020-09-03T21:40:38Z","path":"/index.html","hash":"abc","downloadUrl":"/assets/index/12"})"},
      // Half a second keeps three digits; texts are escaped as JSON strings.
      {{{1599169238, 500000000}, "/a \"b\"\n", "", "/assets/2js/0"},
       R"({"timestamp":"2020-09-03T21:40:38.500Z","path":"/a \"b\"\n","hash":"","downloadUrl":"/assets/2js/0"})"},
  };
  for (const Case& c : cases) {
    // Starting from "[" shows the method appends: if it cleared the buffer, the bracket would be
    // lost.
    std::string out = "[";
    c.update.append_json(out);
    EXPECT_EQ(out, "[" + c.json);
  }
}

}  // namespace
}  // namespace tovrel::site
