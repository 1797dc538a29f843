// Shared server state that is not a store of its own.
#pragma once

#include <cstdint>
#include <mutex>

#include "tovrel_lib/src/feed/feed_database.h"

namespace tovrel::player {

// The step, in seconds, between the stream documents of the versions route
// in stream mode; set from the configuration at start-up.
struct StreamDataStep {
  std::uint32_t seconds = 0;
};

// The feed store behind one mutex: a feed request holds it for its whole
// run, so feed requests are served one at a time.
struct LockedFeed {
  explicit LockedFeed(feed::FeedDatabase database) : db(std::move(database)) {}
  std::mutex mutex;
  feed::FeedDatabase db;
};

}  // namespace tovrel::player
