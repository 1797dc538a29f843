#include "player/src/api/v1/game_updates.h"

#include <limits>
#include <utility>
#include <vector>

#include "player/src/api/v1/query_values.h"

namespace tovrel::player::api::v1 {
namespace {

using platform::time::UtcDateTime;
using Updates = MemorantV1Response<MorvV1GameUpdate>;

// The chosen games of a first page without `game`, in examination order.
std::vector<std::string> games_from_index(const V1GameUpdatesReq& request, const DatesIndex& index,
                                          const UtcDateTime& after, const std::optional<UtcDateTime>& before) {
  std::vector<std::string> ids;
  DateKeyFilter keys{request.tournament, request.day, request.season};
  for (const GameEntry* entry : examined_entries(index, keys, request.count)) {
    if (entry->start && (*entry->start < after || (before && *before < *entry->start))) continue;
    ids.push_back(entry->game_id);
  }
  return ids;
}

Outcome<InternalPaging> first_walk(const V1GameUpdatesReq& request, const json_sequences::MultiDatabase& store) {
  std::optional<UtcDateTime> before;
  if (request.before) {
    auto parsed = read_query_date_time("before", *request.before);
    if (!parsed) return platform::Unexpected(Failure(std::move(parsed).error()));
    before = *parsed;
  }
  UtcDateTime after = kUnixEpoch;
  if (request.after) {
    auto parsed = read_query_date_time("after", *request.after);
    if (!parsed) return platform::Unexpected(Failure(std::move(parsed).error()));
    after = *parsed;
  }

  InternalPaging walk;
  walk.ids = request.game ? split_at_commas(*request.game) : games_from_index(request, store.dates(), after, before);
  walk.mode = VersionsPaging{before ? store_seconds(*before) : std::numeric_limits<std::uint32_t>::max(),
                             store_seconds(after)};
  return walk;
}

MorvV1GameUpdate update_row(MemorantEntity&& version) {
  // The version's own hash and validTo are not part of a game update.
  return MorvV1GameUpdate{std::move(version.entity_id), version.valid_from, std::string(), std::move(version.data)};
}

// A store result as an outcome of this listing.
Outcome<FetchedPage> as_outcome(Result<FetchedPage> page) {
  if (!page) return platform::Unexpected(Failure(std::move(page).error()));
  return std::move(*page);
}

// The page the request asks for: the next page of a stored walk, or the first
// page of a new walk built from the query.
Outcome<FetchedPage> fetch_requested_page(const V1GameUpdatesReq& request, const json_sequences::MultiDatabase& store,
                                          PageCache& cache, std::uint64_t page_size) {
  if (request.page) return as_outcome(fetch_continued_page(cache, store, kGameUpdatesType, *request.page, page_size));
  auto walk = first_walk(request, store);
  if (!walk) return platform::Unexpected(std::move(walk).error());
  return as_outcome(fetch_first_page(cache, store, kGameUpdatesType, std::move(*walk), page_size));
}

}  // namespace

Outcome<Updates> list_game_updates(const V1GameUpdatesReq& request, const json_sequences::MultiDatabase& store,
                                   PageCache& cache) {
  auto page = fetch_requested_page(request, store, cache, request.count.value_or(kDefaultPageSize));
  if (!page) return platform::Unexpected(std::move(page).error());

  Updates updates;
  updates.next_page = std::move(page->next_page);
  updates.data.reserve(page->records.size());
  for (MemorantEntity& version : page->records) updates.data.push_back(update_row(std::move(version)));
  if (request.order) {
    sort_by_time(updates.data, *request.order, [](const MorvV1GameUpdate& row) { return row.timestamp; });
  }
  return updates;
}

}  // namespace tovrel::player::api::v1
