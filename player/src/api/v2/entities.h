// GET /tovrel/v2/entities: entities of one type as they were at one moment,
// in pages.
//
// The type is lower-cased (ids are not). A first page walks the `id` list
// (split at ","; every id of the type without it) at the moment `at` (the
// latest moment without it); the store visits the ids from the last to the
// first. A continued page (`page`) resumes the stored walk with its own
// moment and ids, the current type and `count`. Records whose document is the
// empty object (an entity that did not exist yet at the moment) are dropped
// before the full-page test, so a thinned page ends the walk.
#pragma once

#include "player/src/api/common/envelopes.h"
#include "player/src/api/common/page_cache.h"
#include "player/src/api/v2/requests.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::player::api {

// A malformed `at` is an InternalFailure; store errors and an unknown page
// token are TovrelErrors. `stop` goes to the store's walk (see StopCheck);
// when it stopped the walk, the page is incomplete.
Outcome<V2Page<SharedVersion>> answer_entities(const EntityReq& req,
                                                          const entity_store::MultiDatabase& store,
                                                          PageCache& cache, const StopCheck& stop = {});

// The same answer, made without waiting for the type's lock or rebuilding,
// for a first page that names its entities and holds fewer of them than the
// page size (so it keeps no walk): when the lock is free and every version
// is ready (see MultiDatabase::try_ready_entities). nullopt when it cannot
// be made so, and answer_entities() is the way.
std::optional<Outcome<V2Page<SharedVersion>>> ready_entities(const EntityReq& req,
                                                                       const entity_store::MultiDatabase& store);

}  // namespace tovrel::player::api
