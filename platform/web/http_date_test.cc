/*
 * Checks format_http_date at fixed instants (the epoch, a leap day, the last second of a year) and
 * that the per-thread cache gives fresh text whenever the second asked changes.
 */
#include "platform/web/http_date.h"

#include <gtest/gtest.h>

namespace platform::web {
namespace {

TEST(HttpDate, FormatsUtcSecondsInTheFixedForm) {
  EXPECT_EQ(format_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(format_http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(format_http_date(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");  // leap day
  EXPECT_EQ(format_http_date(1609459199), "Thu, 31 Dec 2020 23:59:59 GMT");
}

TEST(HttpDate, CacheFollowsTheSecondAsked) {
  EXPECT_EQ(cached_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(cached_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(cached_http_date(784111778), "Sun, 06 Nov 1994 08:49:38 GMT");
  EXPECT_EQ(cached_http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // Going back to an earlier second must format again, since the cache holds only the last one.
  EXPECT_EQ(cached_http_date(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(http_date_now().size(), kHttpDateLength);
}

}  // namespace
}  // namespace platform::web
