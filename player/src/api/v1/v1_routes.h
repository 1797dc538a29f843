// The routes mounted under /tovrel/v1.
#pragma once

#include <vector>

#include "platform/web/route.h"

namespace tovrel::player::api {

std::vector<platform::web::Route> v1_routes();

}  // namespace tovrel::player::api
