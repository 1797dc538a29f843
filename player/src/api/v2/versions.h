// GET /tovrel/v2/versions: the history of entities.
//
// `type` is lower-cased first; "stream" answers in stream mode (see
// stream_mode.h: all records in one answer, nextPage null, the page cache
// untouched, `id` and `page` unread). Any other type answers in ordinary
// mode: every version with after < time <= before (after 0 and before
// 2^32-1 when absent) of the `id` list (or every id of the type), in pages
// through the page cache, each entity's versions in time order and the
// entities from the last id to the first. A continued page keeps the walk's
// own bounds and ids. Nothing is filtered.
#pragma once

#include "player/src/api/common/envelopes.h"
#include "player/src/api/common/page_cache.h"
#include "player/src/api/common/route_state.h"
#include "player/src/api/v2/requests.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::player::api {

// A malformed `before` or `after`, a stream step of 0 outside the stream
// window and a stream document of the wrong shape are InternalFailures;
// store errors and an unknown page token are TovrelErrors.
Outcome<V2Page<EntityVersion>> answer_versions(const VersionsReq& req, StreamDataStep step,
                                                          const entity_store::MultiDatabase& store,
                                                          PageCache& cache);

}  // namespace tovrel::player::api
