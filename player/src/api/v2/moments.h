// Query values shared by the v2 routes: moments and id lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/expected.h"

namespace tovrel::player::api {

// The entity store's clock is unsigned 32-bit Unix seconds. A date-time from
// a query (RFC 3339 with its offset or "Z") becomes the Unix seconds of that
// instant with the fraction dropped, taken modulo 2^32: times before 1970 or
// after 2106-02-07T06:28:15Z wrap around without error. Fails with the
// date-time reader's message for text that is not RFC 3339.
platform::Expected<std::uint32_t, std::string> moment_from_text(std::string_view text);

// The largest moment: "now" for every entity of the archive.
inline constexpr std::uint32_t kLatestMoment = 0xFFFFFFFFu;

// An `id` value split at every ",", in order, empty pieces kept: "" is one
// empty id and "a,,b" three ids.
std::vector<std::string> split_ids(std::string_view ids);

}  // namespace tovrel::player::api
