// Values that the requests of every route family name: date-times, moments
// of the entity store and comma-separated lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/expected.h"
#include "platform/time/datetime.h"

namespace tovrel::player {

// The date-time an RFC 3339 text (with its offset) names, in UTC. Text that
// does not parse fails with "<what> is not an RFC 3339 date-time: <the
// reader's reason>", where `what` names the value, e.g. "`at`".
platform::Expected<platform::time::UtcDateTime, std::string> read_date_time(std::string_view what,
                                                                           std::string_view text);

// The entity store's clock is unsigned 32-bit Unix seconds. kLatestMoment is
// its largest moment, which reads every entity at its latest version.
inline constexpr std::uint32_t kLatestMoment = 0xFFFFFFFFu;

// The moment of a request's date-time: its whole Unix seconds (fraction
// dropped) taken modulo 2^32, so times before 1970 or after
// 2106-02-07T06:28:15Z wrap around without error.
std::uint32_t entity_store_moment(const platform::time::UtcDateTime& moment);

// The pieces of `text` split at every ",", in order, empty pieces kept and
// nothing trimmed: "a,,b" gives three pieces, "a," two, "" one empty piece.
std::vector<std::string> split_at_commas(std::string_view text);

}  // namespace tovrel::player
