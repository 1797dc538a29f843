// The routes mounted under /tovrel/v2:
//   entities  GET /entities?<EntityReq>    (entities.h)
//   versions  GET /versions?<VersionsReq>  (versions.h)
// Both read the shared MultiDatabase and PageCache; versions also the
// StreamDataStep. A query without `type` steps aside (no other route matches
// these paths, so the answer is the default 404).
#pragma once

#include <vector>

#include "platform/web/route.h"

namespace tovrel::player::api {

std::vector<platform::web::Route> v2_routes();

}  // namespace tovrel::player::api
