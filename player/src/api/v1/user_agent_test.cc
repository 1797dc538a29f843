/*
 * Checks that UserAgent takes the first User-Agent field whatever the case of its name, keeps an
 * empty value as present, and recognises the replay client only by an exact match.
 */
#include "player/src/api/v1/user_agent.h"

#include <gtest/gtest.h>

namespace tovrel::player {
namespace {

platform::web::Request request_with(std::initializer_list<std::pair<const char*, const char*>> headers) {
  platform::web::Request request;
  for (const auto& [name, value] : headers) request.headers.add(name, value);
  return request;
}

TEST(UserAgentTest, TakesTheFirstValueOfTheHeaderWhateverTheNameCase) {
  // Two fields whose names differ only in case check that the lookup ignores case and that the
  // first added field wins.
  auto agent = UserAgent::from_request(request_with({{"user-AGENT", "first"}, {"User-Agent", "second"}}));
  ASSERT_TRUE(agent.value.has_value());
  EXPECT_EQ(*agent.value, "first");

  EXPECT_FALSE(UserAgent::from_request(request_with({{"Accept", "*/*"}})).value.has_value());
  auto empty = UserAgent::from_request(request_with({{"User-Agent", ""}}));
  ASSERT_TRUE(empty.value.has_value());
  EXPECT_EQ(*empty.value, "");
}

TEST(UserAgentTest, RecognisesOnlyTheExactReplayClientValue) {
  const std::string exact(kReplayClientUserAgent);
  EXPECT_TRUE((UserAgent{exact}).is_replay_client());
  // An empty value, a leading or trailing space, a truncated value and a lowercased value must
  // each fail.
  for (const std::string& other : {std::string(), exact + " ", " " + exact, exact.substr(0, exact.size() - 1),
                                   std::string("tovrel-replay-client/1")}) {
    EXPECT_FALSE((UserAgent{other}).is_replay_client()) << other;
  }
  EXPECT_FALSE(UserAgent{}.is_replay_client());
}

}  // namespace
}  // namespace tovrel::player
