/*
 * Turns one request into its answer: handle runs the request fairings, tries the matching routes,
 * then lets the response fairings finish the answer. Handler failures become the default page of
 * their status, with a cause line printed by fail. Answers from routing and from quick handlers
 * pass held_in_budget, which charges an in-memory body to the server's answer budget. place, quick
 * and lane serve a caller that answers on work lanes: place first, then quick, and lane only when
 * quick gave no answer.
 */
#include "platform/web/dispatcher.h"

#include <exception>

#include "platform/web/catchers.h"

namespace platform::web {

namespace {

// For a route named throws that failed with "premature end of input", the printed line is "request
// handler `throws` failed: premature end of input"; the name is left out when none was set.
Response fail(const Request& request, int status, std::string_view cause) {
  std::string line = "request handler";
  if (request.route_name) line += " `" + *request.route_name + "`";
  line += " failed: ";
  line += cause;
  print_failure(line);
  return default_catcher(status);
}

// An answer holds its body's share of the server's answer budget until it
// has been written. Routes that build large answers take theirs while they
// build; any other answer takes it here, or is refused.
Response held_in_budget(const Request& request, Response response) {
  // A request with no budget passes unchanged, and so does an answer that already holds a
  // reservation or whose body comes from a body source or a shared body.
  if (request.answer_budget == nullptr || response.reservation || response.body_source || response.shared_body) {
    return response;
  }
  AnswerBudget::Reservation reservation = request.reserve_answer();
  // The body's capacity is charged rather than its size, since that is what the string holds; when
  // the budget refuses it, answer_too_large() replaces the whole answer.
  if (!reservation.resize(response.body.capacity())) return answer_too_large();
  response.reservation = std::make_shared<AnswerBudget::Reservation>(std::move(reservation));
  return response;
}

}  // namespace

Response Dispatcher::handle(Request& request) const {
  begin(request);
  Response response = route(request);
  finish(request, response);
  return response;
}

void Dispatcher::begin(Request& request) const {
  for (const auto& fairing : fairings_) fairing->on_request(request);
}

Dispatcher::Placement Dispatcher::place(Request& request) const {
  std::vector<const MountedRoute*> candidates = router_.matching(request);
  // Only the first candidate counts: when it names no lanes, the request is not placed, whatever
  // later routes name.
  if (candidates.empty() || !candidates.front()->route.lane) return {};
  const MountedRoute* first = candidates.front();
  // The match result is ignored; the call only fills the request's dynamic segments for this
  // route, which lane() and quick() then read.
  first->pattern.matches(request.segments, &request);
  return {first};
}

WorkLane* Dispatcher::lane(const Request& request, const Placement& placement) const {
  return placement.first != nullptr ? placement.first->route.lane(request, state_) : nullptr;
}

std::optional<Response> Dispatcher::quick(Request& request, const Placement& placement) const {
  if (placement.first == nullptr || !placement.first->route.quick) return std::nullopt;
  request.route_name = placement.first->route.name;
  try {
    std::optional<Response> answer = placement.first->route.quick(request, state_);
    if (answer) return held_in_budget(request, std::move(*answer));
    return answer;
  } catch (...) {
    return std::nullopt;  // the route's own way will meet the failure and answer it
  }
}

Response Dispatcher::failure_answer(const Request& request, HandlerResult failure) const {
  auto& outcome = failure.value();
  if (auto* response = std::get_if<Response>(&outcome)) return std::move(*response);
  if (auto* handler_failure = std::get_if<HandlerFailure>(&outcome)) {
    return fail(request, handler_failure->status, handler_failure->cause);
  }
  return fail(request, status::kInternalServerError, "a streamed body stepped aside");
}

void Dispatcher::finish(const Request& request, Response& response) const {
  for (const auto& fairing : fairings_) fairing->on_response(request, response);
  // This runs after the fairings, so the identity is added only when neither the handler nor a
  // fairing set a Server header.
  if (ident_) response.headers.set_if_absent("Server", *ident_);
}

Response Dispatcher::route(Request& request) const { return held_in_budget(request, routed(request)); }

Response Dispatcher::routed(Request& request) const {
  for (const MountedRoute* candidate : router_.matching(request)) {
    // Each tried route overwrites the name, so when every route steps aside the 404 still names
    // the last route tried.
    request.route_name = candidate->route.name;
    candidate->pattern.matches(request.segments, &request);
    try {
      HandlerResult result = candidate->route.handler(request, state_);
      auto& outcome = result.value();
      if (auto* response = std::get_if<Response>(&outcome)) return std::move(*response);
      if (auto* failure = std::get_if<HandlerFailure>(&outcome)) return fail(request, failure->status, failure->cause);
      // A Forward only logs its warnings; the loop then goes on to the next candidate.
      for (const std::string& line : std::get<Forward>(outcome).warnings) logger_.warn(line);
    } catch (const std::exception& error) {
      return fail(request, status::kInternalServerError, error.what());
    } catch (...) {
      return fail(request, status::kInternalServerError, "unknown exception");
    }
  }
  // The default 404 is returned without fail, so nothing is printed for it.
  return default_catcher(status::kNotFound);
}

}  // namespace platform::web
