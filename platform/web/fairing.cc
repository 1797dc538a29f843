/*
 * Adds three security headers to each answer, each only when the answer lacks it, so a route's own
 * value wins.
 */
#include "platform/web/fairing.h"

namespace platform::web {

void SecurityHeaders::on_response(const Request&, Response& response) {
  response.headers.set_if_absent("X-Content-Type-Options", "nosniff");
  response.headers.set_if_absent("X-Frame-Options", "SAMEORIGIN");
  response.headers.set_if_absent("Permissions-Policy", "interest-cohort=()");
}

}  // namespace platform::web
