// Values that the requests of every route family name: moments of the entity
// store and comma-separated lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/datetime.h"

namespace tovrel::player {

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
