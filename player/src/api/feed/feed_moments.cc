/*
 * Checks a millisecond count against the four-digit-year range before converting it, and splits
 * the system clock into floored seconds and nanoseconds.
 */
#include "player/src/api/feed/feed_moments.h"

#include <chrono>

namespace tovrel::player::api {

using platform::time::UtcDateTime;

std::optional<UtcDateTime> moment_from_millis(std::int64_t millis) {
  if (millis < kEarliestMillis || millis > kLatestMillis) return std::nullopt;
  return UtcDateTime::from_unix_millis(millis);
}

UtcDateTime current_utc_time() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // Flooring rather than truncating keeps the nanoseconds in [0, 1e9) before 1970: -0.5 s gives -1
  // s and 500000000 ns.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return {seconds.count(), static_cast<std::uint32_t>(nanos.count())};
}

}  // namespace tovrel::player::api
