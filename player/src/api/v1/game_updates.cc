/*
 * Builds the game updates listing from a walk held in the page cache. For a first page, first_walk
 * picks the game ids, either from `game` or from the index, and sets the version span from the
 * start window. fetch_requested_page runs that walk or continues a cached one by its token. Its
 * versions then become rows, which are sorted within the page.
 */
#include "player/src/api/v1/game_updates.h"

#include <utility>
#include <vector>

#include "player/src/api/v1/game_filters.h"

namespace tovrel::player::api::v1 {
namespace {

using Updates = V1Page<GameUpdateRow>;

// The chosen games of a first page without `game`, in examination order.
std::vector<std::string> games_from_index(const V1GameUpdatesReq& request, const entity_store::MultiDatabase& store,
                                          const StartWindow& window) {
  std::vector<std::string> ids;
  DateKeyFilter keys{request.tournament, request.day, request.season};
  // `count` bounds the entries examined before the window test, so with count=1 an entry starting
  // before `after` leaves no games at all.
  for (const GameEntry* entry : examined_entries(store.dates(), store.season_dates(), keys, request.count)) {
    if (!window.admits(entry->start)) continue;
    ids.push_back(entry->game_id);
  }
  return ids;
}

Outcome<InternalPaging> first_walk(const V1GameUpdatesReq& request, const entity_store::MultiDatabase& store) {
  auto window = read_start_window(request.before, request.after);
  if (!window) return platform::Unexpected(Failure(std::move(window).error()));

  InternalPaging walk;
  walk.ids = IdWalk(request.game ? split_at_commas(*request.game) : games_from_index(request, store, *window));
  // An absent `before` leaves the span open up to the latest moment.
  walk.mode = VersionsPaging{window->before ? entity_store_moment(*window->before) : kLatestMoment,
                             entity_store_moment(window->after)};
  return walk;
}

}  // namespace

Outcome<Updates> list_game_updates(const V1GameUpdatesReq& request, const entity_store::MultiDatabase& store,
                                   PageCache& cache, const StopCheck& stop) {
  // The lambda builds the walk only when fetch_requested_page calls it, so a continued page never
  // parses `after` or `before`, even when they are garbage.
  auto page = fetch_requested_page(cache, store, kGameUpdatesType, request.page,
                                   request.count.value_or(kDefaultPageSize),
                                   [&] { return first_walk(request, store); }, {}, stop);
  if (!page) return platform::Unexpected(std::move(page).error());

  Updates updates;
  updates.next_page = std::move(page->next_page);
  updates.data.reserve(page->records.size());
  for (SharedVersion& version : page->records) updates.data.push_back(GameUpdateRow{std::move(version)});
  // Sorting after paging only reorders rows inside this page. For example, count=3 with desc gives
  // g2b, g2a, g1a first, not the three latest versions overall.
  sort_page(updates.data, request.order, [](const GameUpdateRow& row) { return row.timestamp(); });
  return updates;
}

}  // namespace tovrel::player::api::v1
