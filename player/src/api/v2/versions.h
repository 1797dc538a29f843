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

#include "platform/web/cancellation.h"
#include "platform/web/response.h"
#include "player/src/api/common/envelopes.h"
#include "player/src/api/common/page_cache.h"
#include "player/src/api/common/route_state.h"
#include "player/src/api/v2/requests.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::player::api {

// Whether the request is one of stream mode: its `type` is "stream" in any
// case.
bool is_stream_request(const VersionsReq& req);

// Stream mode: the streamed answer of the series. A malformed `before` or
// `after` and a stream step of 0 outside the stream window are handler
// failures.
platform::web::HandlerResult answer_stream(const VersionsReq& req, StreamDataStep step,
                                           const entity_store::MultiDatabase& store,
                                           const platform::web::Cancellation& cancellation);

// Ordinary mode. A malformed `before` or `after` is an InternalFailure;
// store errors and an unknown page token are TovrelErrors. `stop` goes to
// the store's walk (see StopCheck); when it stopped the walk, the page is
// incomplete.
Outcome<V2Page<SharedVersion>> answer_versions(const VersionsReq& req,
                                                          const entity_store::MultiDatabase& store,
                                                          PageCache& cache, const StopCheck& stop = {});

}  // namespace tovrel::player::api
