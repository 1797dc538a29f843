// The feed route (mounted under /tovrel only when a feed is configured) and
// the library-story route (always mounted under /tovrel).
#pragma once

#include <vector>

#include "platform/web/route.h"

namespace tovrel::player::api {

std::vector<platform::web::Route> feed_routes();
std::vector<platform::web::Route> library_routes();

}  // namespace tovrel::player::api
