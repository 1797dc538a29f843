// Query values shared by the v2 routes: moments and the ids of a walk.
#pragma once

#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/expected.h"
#include "player/src/api/common/request_values.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::player::api {

// The entity store's clock is unsigned 32-bit Unix seconds. A date-time from
// a query (RFC 3339 with its offset or "Z") becomes the Unix seconds of that
// instant with the fraction dropped, taken modulo 2^32: times before 1970 or
// after 2106-02-07T06:28:15Z wrap around without error. Text that is not
// RFC 3339 fails as read_date_time does, `what` naming the value.
platform::Expected<std::uint32_t, std::string> moment_from_text(std::string_view what, std::string_view text);

// The ids a new walk visits: the `id` value split at every "," as given
// (see split_at_commas), or without `id` every id of the entity type.
Result<IdWalk> walk_ids(const std::optional<std::string>& id, const entity_store::MultiDatabase& store,
                        const std::string& type);

}  // namespace tovrel::player::api
