#include "player/src/fairings/fairings.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/web/log.h"
#include "platform/web/log_text.h"
#include "platform/web/query.h"
#include "platform/web/status.h"
#include "player/src/fairings/terminal.h"

namespace tovrel::player {

namespace web = platform::web;

namespace {

constexpr std::string_view kAllowOrigin = "Access-Control-Allow-Origin";
constexpr std::string_view kAllowMethods = "Access-Control-Allow-Methods";
constexpr std::string_view kAllowHeaders = "Access-Control-Allow-Headers";
constexpr std::string_view kMaxAge = "Access-Control-Max-Age";
constexpr std::string_view kPreflightMaxAgeSeconds = "86400";

// The query pairs of a timing line are cut after this many bytes: enough for
// every everyday query (a list of some 25 ids), while a request target of
// tens of KiB cannot flood the terminal.
constexpr std::size_t kTimingParametersLimit = 1024;

// Leaves the header where it stands when it already holds exactly this one
// value (so the preflight answer keeps its header order when the fairing
// runs over it); otherwise drops every value of the name and adds this one.
void set_header(web::Headers& headers, std::string_view name, std::string_view value) {
  std::vector<std::string> present = headers.get_all(name);
  if (present.size() == 1 && present.front() == value) return;
  headers.set(std::string(name), std::string(value));
}

void set_cors_headers(web::Headers& headers) {
  set_header(headers, kAllowOrigin, "*");
  set_header(headers, kAllowMethods, "GET");
  set_header(headers, kAllowHeaders, "*");
}

// When the request arrived, kept in the request's local store from the
// request callback to the response callback.
struct RequestStart {
  std::chrono::steady_clock::time_point at;
};

// `value` as `digits` decimal digits with the trailing zeros dropped; the
// empty text for zero.
std::string fraction_digits(std::uint64_t value, int digits) {
  if (value == 0) return {};
  std::string text = std::to_string(value);
  text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  while (!text.empty() && text.back() == '0') text.pop_back();
  return "." + text;
}

}  // namespace

void Cors::on_response(const web::Request&, web::Response& response) { set_cors_headers(response.headers); }

web::Response Cors::preflight() {
  web::Response response = web::Response::raw(web::status::kNoContent, "");
  set_cors_headers(response.headers);
  response.headers.set(std::string(kMaxAge), std::string(kPreflightMaxAgeSeconds));
  response.headers.set("Allow", "OPTIONS, GET");
  return response;
}

web::Route cors_preflight_route() {
  return web::Route{"cors_preflight", web::Method::Options, "/<_..>",
                    [](web::Request&, const web::State&) -> web::HandlerResult { return Cors::preflight(); }};
}

RequestTimer::RequestTimer()
    : sink_([](std::string_view line) {
        // A timing line that cannot be written is not worth failing the
        // request for; say so once per line on standard error.
        if (!write_to_stdout(line)) web::print_failure("could not write the request timing line to standard output");
      }) {}

void RequestTimer::on_request(web::Request& request) {
  request.local.get_or_set(RequestStart{std::chrono::steady_clock::now()});
}

void RequestTimer::on_response(const web::Request& request, web::Response&) {
  const RequestStart* start = request.local.get<RequestStart>();
  if (start == nullptr) return;
  const auto elapsed = std::chrono::steady_clock::now() - start->at;
  // Requests whose method and path matched no route at all print nothing.
  if (!request.route_name) return;
  sink_(timing_line(*request.route_name, parameter_text(request.query),
                    std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)));
}

std::string duration_text(std::chrono::nanoseconds elapsed) {
  constexpr std::uint64_t kMicro = 1'000;
  constexpr std::uint64_t kMilli = 1'000'000;
  constexpr std::uint64_t kSecond = 1'000'000'000;
  const std::uint64_t ns = elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
  if (ns >= kSecond) return std::to_string(ns / kSecond) + fraction_digits(ns % kSecond, 9) + "s";
  if (ns >= kMilli) return std::to_string(ns / kMilli) + fraction_digits(ns % kMilli, 6) + "ms";
  if (ns >= kMicro) return std::to_string(ns / kMicro) + fraction_digits(ns % kMicro, 3) + "\u00b5s";
  return std::to_string(ns) + "ns";
}

std::string parameter_text(const std::optional<std::string>& query) {
  if (!query) return "no params";
  // Each pair goes in front of the text so far, so the pairs read from the
  // last to the first; appending them in reverse gives the same text.
  const std::vector<web::QueryPair> pairs = web::parse_query(*query);
  std::string text;
  for (auto pair = pairs.rbegin(); pair != pairs.rend(); ++pair) {
    text.append(pair->key).append("=").append(pair->value).append(" ");
  }
  // The pairs are the client's text: a newline or an escape sequence in them
  // must neither forge a line nor reach the terminal.
  return web::escape_for_log(text, kTimingParametersLimit);
}

std::string timing_line(std::string_view route_name, std::string_view parameters, std::chrono::nanoseconds elapsed) {
  std::string line;
  line.append("\x1b[31;1m").append(route_name).append("\x1b[m");
  line.append("\x1b[1m").append(" + ").append(parameters).append("\x1b[m");
  line.append("-> ").append("\x1b[4m").append(duration_text(elapsed)).append("\x1b[m");
  line.push_back('\n');
  return line;
}

}  // namespace tovrel::player
