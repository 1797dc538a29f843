// The game updates listing: every stored version of chosen games, one row
// per version, in pages through the shared page cache.
//
// A first page chooses the games either from `game` (the ids as given, in
// query order, repeats and empty pieces included) or from the games-by-date
// index (dates passing the date-key filters, the first `count` entries
// examined, an entry chosen when its start lies in [after, before] or is
// unknown). The walk then reads, for each game from the last chosen to the
// first, its versions with after < time <= before in whole Unix seconds.
// A continued page (`page` given) reads only `page`, `count` and `order`.
// Each page is sorted on its own by `order`.
#pragma once

#include "player/src/api/common/envelopes.h"
#include "player/src/api/common/page_cache.h"
#include "player/src/api/v1/game_updates_request.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::player::api::v1 {

// A store error or an unknown page token is the TovrelError; an `after` or
// `before` that is not a date-time on a first page is an internal failure,
// met before the page cache is touched. `stop` goes to the store's walk (see
// StopCheck); when it stopped the walk, the page is incomplete.
Outcome<V1Page<GameUpdateRow>> list_game_updates(const V1GameUpdatesReq& request,
                                                                 const entity_store::MultiDatabase& store,
                                                                 PageCache& cache, const StopCheck& stop = {});

}  // namespace tovrel::player::api::v1
