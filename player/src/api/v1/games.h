// The games listing: games from the games-by-date index with their latest
// documents, narrowed by the query and optionally sorted by start time. The
// whole list comes in one answer; there are no page tokens.
//
// Three branches, chosen in this order:
//  1. the replay client (by its exact User-Agent): every game whose start is
//     known and after 1970-01-01T00:00:00Z, with its date as data, in index
//     order; the query is not looked at;
//  2. no form (the query holds a key outside it): every indexed game with its
//     latest document, in index order;
//  3. the form: the filtered list. Date keys (tournament, day, season) choose
//     the dates; `count` cuts the entries examined; each examined entry must
//     then pass, in order, the start window [after, before] (an entry without
//     start passes), the document read, started, finished, pitcher, team and
//     weather. Only entries inside the window cost a document rebuild.
#pragma once

#include <optional>

#include "player/src/api/common/envelopes.h"
#include "player/src/api/v1/games_request.h"
#include "player/src/api/v1/user_agent.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/err.h"
#include "tovrel_lib/src/stop_check.h"

namespace tovrel::player::api::v1 {

// A store error is the TovrelError; an `after`/`before` that is not a
// date-time or a `weather` piece that is not a 64-bit integer is an internal
// failure. `nextPage` is always null. `stop` is told the JSON size of each
// row gathered and asked before each game document is read; when it says
// stop, the list is incomplete.
Outcome<V1Page<GameRow>> list_games(const std::optional<V1GamesReq>& request,
                                                   const UserAgent& user_agent,
                                                   const entity_store::MultiDatabase& store,
                                                   const StopCheck& stop = {});

}  // namespace tovrel::player::api::v1
