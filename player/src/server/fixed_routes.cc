/*
 * Handlers of the two fixed routes. Neither reads the state, and the embed handler only rearranges
 * parts of the request into a redirect target.
 */
#include "player/src/server/fixed_routes.h"

#include <string>

#include "platform/web/status.h"

namespace tovrel::player {

namespace web = platform::web;

namespace {

web::HandlerResult coffee(web::Request&, const web::State&) {
  return web::Response::plain_text("Coffee?").with_status(web::status::kImATeapot);
}

web::HandlerResult embed(web::Request& request, const web::State&) {
  const std::string* id = request.param("id");
  std::string target(kVideoEmbedPrefix);
  // When no id parameter is present, the target is the prefix followed directly by "?".
  if (id != nullptr) target += *id;
  target += '?';
  // The raw query text, so escapes, "+" and pair order pass through as received.
  target += request.query_text();
  return web::redirect_see_other(std::move(target));
}

}  // namespace

std::vector<web::Route> fixed_routes() {
  return {
      web::Route{"coffee", web::Method::Get, "/database/coffee", coffee},
      web::Route{"embed", web::Method::Get, "/youtube/<id>", embed},
  };
}

}  // namespace tovrel::player
