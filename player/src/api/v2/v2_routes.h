// The routes mounted under /tovrel/v2.
#pragma once

#include <vector>

#include "platform/web/route.h"

namespace tovrel::player::api {

std::vector<platform::web::Route> v2_routes();

}  // namespace tovrel::player::api
