/*
 * Answers the v2 entities listing. answer_entities lower-cases the type, takes the requested count
 * or the default page size, and asks fetch_requested_page for either a continued page from the
 * PageCache or a new walk, which new_walk builds from the moment in `at` and the ids from
 * walk_ids; empty objects are dropped and the page is then sorted by valid_from in the requested
 * order. ready_entities is a shortcut that asks the store for the versions without a walk and
 * returns nullopt whenever it cannot answer, leaving answer_entities to do the work.
 */
#include "player/src/api/v2/entities.h"

#include <algorithm>

#include "platform/text/lowercase.h"
#include "player/src/api/v2/walk_query.h"

namespace tovrel::player::api {
namespace {

// The walk of a first page: the ids to visit at the query's moment.
Outcome<InternalPaging> new_walk(const EntityReq& req, const entity_store::MultiDatabase& store,
                                 const std::string& type) {
  InternalPaging paging;
  // Without `at` the walk reads every entity at the latest moment.
  std::uint32_t at = kLatestMoment;
  if (req.at) {
    auto moment = moment_from_text("`at`", *req.at);
    // A malformed `at` is an internal failure here, not a TovrelError.
    if (!moment) return internal_failure(moment.error());
    at = *moment;
  }
  paging.mode = EntitiesPaging{at};
  paging.ids = TRY(walk_ids(req.id, store, type));
  return paging;
}

}  // namespace

Outcome<V2Page<SharedVersion>> answer_entities(const EntityReq& req,
                                                          const entity_store::MultiDatabase& store,
                                                          PageCache& cache, const StopCheck& stop) {
  const std::string type = platform::text::to_lower(req.type);
  const std::uint64_t count = req.count.value_or(kDefaultPageSize);

  auto page = fetch_requested_page(
      cache, store, type, req.page, count, [&] { return new_walk(req, store, type); }, drop_empty_objects, stop);
  if (!page) return platform::Unexpected(std::move(page).error());

  V2Page<SharedVersion> response{std::move(page->next_page), std::move(page->records)};
  sort_page(response.items, req.order, [](const SharedVersion& record) { return record.valid_from(); });
  return response;
}

std::optional<Outcome<V2Page<SharedVersion>>> ready_entities(const EntityReq& req,
                                                                       const entity_store::MultiDatabase& store) {
  // A continued page or a request naming no ids always needs a walk.
  if (req.page || !req.id) return std::nullopt;
  std::vector<std::string> ids = split_at_commas(*req.id);
  // A page that could fill needs a walk kept for its continuation: with count 5, five ids or more
  // go the long way, four or fewer may be answered here.
  if (ids.size() >= req.count.value_or(kDefaultPageSize)) return std::nullopt;
  std::uint32_t at = kLatestMoment;
  if (req.at) {
    auto moment = moment_from_text("`at`", *req.at);
    // A malformed `at` is left to answer_entities, which reports it as a failure.
    if (!moment) return std::nullopt;
    at = *moment;
  }
  // The walk visits the ids from the last to the first.
  std::reverse(ids.begin(), ids.end());
  auto ready = store.try_ready_entities(platform::text::to_lower(req.type), ids, at);
  // The outer nullopt means the store could not answer now (lock busy or a version not ready); an
  // inner error is a store error, wrapped as a Failure.
  if (!ready) return std::nullopt;
  if (!*ready) return Outcome<V2Page<SharedVersion>>(platform::Unexpected(Failure(ready->error())));
  V2Page<SharedVersion> response{std::nullopt, std::move(**ready)};
  // Dropped as in a walked page, so both paths answer the same records.
  drop_empty_objects(response.items);
  sort_page(response.items, req.order, [](const SharedVersion& record) { return record.valid_from(); });
  return Outcome<V2Page<SharedVersion>>(std::move(response));
}

}  // namespace tovrel::player::api
