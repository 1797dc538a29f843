/*
 * Builds a UserAgent from the request's User-Agent header, leaving the value absent when there is
 * none.
 */
#include "player/src/api/v1/user_agent.h"

namespace tovrel::player {

UserAgent UserAgent::from_request(const platform::web::Request& request) {
  const std::string* value = request.headers.get("User-Agent");
  if (value == nullptr) return UserAgent{};
  return UserAgent{*value};
}

}  // namespace tovrel::player
