#include "player/src/api/v2/entities.h"

#include "platform/text/lowercase.h"
#include "player/src/api/v2/walk_query.h"

namespace tovrel::player::api {
namespace {

// The walk of a first page: the ids to visit at the query's moment.
Outcome<InternalPaging> new_walk(const EntityReq& req, const entity_store::MultiDatabase& store,
                                 const std::string& type) {
  InternalPaging paging;
  std::uint32_t at = kLatestMoment;
  if (req.at) {
    auto moment = moment_from_text("`at`", *req.at);
    if (!moment) return internal_failure(moment.error());
    at = *moment;
  }
  paging.mode = EntitiesPaging{at};
  paging.ids = TRY(walk_ids(req.id, store, type));
  return paging;
}

}  // namespace

Outcome<V2Page<EntityVersion>> answer_entities(const EntityReq& req,
                                                          const entity_store::MultiDatabase& store,
                                                          PageCache& cache) {
  const std::string type = platform::text::to_lower(req.type);
  const std::uint64_t count = req.count.value_or(kDefaultPageSize);

  auto page = fetch_requested_page(
      cache, store, type, req.page, count, [&] { return new_walk(req, store, type); }, drop_empty_objects);
  if (!page) return platform::Unexpected(std::move(page).error());

  V2Page<EntityVersion> response{std::move(page->next_page), std::move(page->records)};
  sort_page(response.items, req.order, [](const EntityVersion& record) { return record.valid_from; });
  return response;
}

}  // namespace tovrel::player::api
