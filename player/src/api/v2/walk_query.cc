/*
 * Turns query text into store moments, failing with read_date_time's message. It also picks the
 * ids a walk visits: the given comma-separated list, or else every id of the type from the store.
 */
#include "player/src/api/v2/walk_query.h"

#include "platform/time/datetime.h"

namespace tovrel::player::api {

platform::Expected<std::uint32_t, std::string> moment_from_text(std::string_view what, std::string_view text) {
  auto time = read_date_time(what, text);
  if (!time) return platform::Unexpected(std::move(time).error());
  return entity_store_moment(*time);
}

Result<IdWalk> walk_ids(const std::optional<std::string>& id, const entity_store::MultiDatabase& store,
                        const std::string& type) {
  if (id) return IdWalk(split_at_commas(*id));
  return store.walk_all_ids(type);
}

}  // namespace tovrel::player::api
