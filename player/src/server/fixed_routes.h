// Two small routes of the server's own, mounted under /tovrel and needing no
// store:
//   coffee  GET /database/coffee  418, "text/plain; charset=utf-8", "Coffee?"
//   embed   GET /youtube/<id>     303 to kVideoEmbedPrefix + id + "?" + the
//                                 request's query exactly as received (the
//                                 "?" also when there is none)
// The id is the path segment as the framework decodes it, so a target that is
// no URI reference (a decoded blank, say) answers 500 through the framework's
// redirect check.
#pragma once

#include <string_view>
#include <vector>

#include "platform/web/route.h"

namespace tovrel::player {

// Where the video service serves its embeddable player; the video's id
// follows directly.
inline constexpr std::string_view kVideoEmbedPrefix = "https://www.youtube.com/embed/";

// coffee, then embed.
std::vector<platform::web::Route> fixed_routes();

}  // namespace tovrel::player
