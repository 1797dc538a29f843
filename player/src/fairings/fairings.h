// The program's own fairings and the CORS preflight route.
//
// CORS ("CORS headers") adds three cross-origin headers to every answer,
// whatever produced it (a route, a default 404/500, a handler failure):
//   Access-Control-Allow-Origin  *
//   Access-Control-Allow-Methods GET
//   Access-Control-Allow-Headers *
// Each replaces any value the answer already had under that name. The same
// type also builds the preflight answer of `cors_preflight` (OPTIONS on any
// path under the mount prefix): status 204, empty body, the three headers
// above followed by
//   Access-Control-Max-Age       86400
//   Allow                        OPTIONS, GET
// The preflight route is mounted whether or not the fairing is attached.
//
// RequestTimer ("Request Timer") marks the monotonic time when a request
// arrives and, when the answer is ready, prints one line for each request
// that reached a route (also one whose routes all stepped aside):
//   ESC[31;1m<route>ESC[m ESC[1m + <params>ESC[m-> ESC[4m<elapsed>ESC[m\n
// (without the blanks around the escapes except those inside the quotes:
// " + " and "-> "). <params> is "no params" when the request target has no
// "?", else every decoded query pair as "key=value " from the last pair to
// the first, with control characters escaped and cut after 1 KiB as
// platform/web/log_text.h says. <elapsed> is the duration's compact form:
// "1.5s", "1.234567ms", "15.2µs", "850ns", with every significant digit kept.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web/fairing.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/route.h"

namespace tovrel::player {

class Cors : public platform::web::Fairing {
 public:
  std::string name() const override { return "CORS headers"; }
  void on_response(const platform::web::Request& request, platform::web::Response& response) override;

  // The preflight answer (the responder side of this type).
  static platform::web::Response preflight();
};

// The route "cors_preflight": OPTIONS "/<_..>", answered by Cors::preflight().
platform::web::Route cors_preflight_route();

class RequestTimer : public platform::web::Fairing {
 public:
  // Where the timing lines go; standard output unless a test says otherwise.
  using LineSink = std::function<void(std::string_view)>;

  RequestTimer();
  explicit RequestTimer(LineSink sink) : sink_(std::move(sink)) {}

  std::string name() const override { return "Request Timer"; }
  void on_request(platform::web::Request& request) override;
  void on_response(const platform::web::Request& request, platform::web::Response& response) override;

 private:
  LineSink sink_;
};

// The pieces of the timing line, exposed for their own tests.
std::string duration_text(std::chrono::nanoseconds elapsed);
std::string parameter_text(const std::optional<std::string>& query);
std::string timing_line(std::string_view route_name, std::string_view parameters, std::chrono::nanoseconds elapsed);

}  // namespace tovrel::player
