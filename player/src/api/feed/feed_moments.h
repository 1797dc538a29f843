// Moments named by feed and library requests.
//
// A `time` query value counts milliseconds since 1970-01-01T00:00:00Z and may
// be negative: -1 is 1969-12-31T23:59:59.999Z. The date-times it may name
// are those of the years 0000 to 9999, the same span that an RFC 3339 text
// (the `start` value) can state, so both ways of naming a moment agree and the
// feed's hour prefixes (16-bit years) never wrap.
//
// The entity store counts moments in unsigned 32-bit Unix seconds; a request's
// moment is reduced modulo 2^32 into that count, so a moment before 1970
// becomes a very late one, as every other route does.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/time/datetime.h"
#include "player/src/api/common/request_values.h"

namespace tovrel::player::api {

// 0000-01-01T00:00:00Z and 9999-12-31T23:59:59.999Z in milliseconds.
inline constexpr std::int64_t kEarliestMillis = -62'167'219'200'000;
inline constexpr std::int64_t kLatestMillis = 253'402'300'799'999;

// The date-time of a millisecond count, or nullopt outside the years 0000 to
// 9999. Whole seconds are floored, so the fraction is never negative.
std::optional<platform::time::UtcDateTime> moment_from_millis(std::int64_t millis);

// The current UTC time to the nanosecond the system clock gives.
platform::time::UtcDateTime current_utc_time();

}  // namespace tovrel::player::api
