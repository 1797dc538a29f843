// Turning one request into its answer, without any networking:
//
//  1. the request callbacks of the fairings run, in attachment order;
//  2. the routes matching the method and path are tried in ranking order;
//     each tried route's name becomes the request's route name. A route that
//     steps aside has its warnings logged and the next is tried;
//  3. with no route left the answer is the default 404; a handler failure
//     (a HandlerFailure or any exception) prints its cause on standard error
//     and answers with the default catcher of its status;
//  4. the response callbacks of the fairings run, in attachment order;
//  5. the Server header is added when the settings give an identity and the
//     answer has none.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/fairing.h"
#include "platform/web/log.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/route.h"
#include "platform/web/state.h"

namespace platform::web {

class Dispatcher {
 public:
  Dispatcher(const Router& router, const State& state, const std::vector<std::shared_ptr<Fairing>>& fairings,
             const Logger& logger, std::optional<std::string> ident)
      : router_(router), state_(state), fairings_(fairings), logger_(logger), ident_(std::move(ident)) {}

  // Steps 1 to 5: begin(), route(), finish().
  Response handle(Request& request) const;

  // Where the request is answered: the first route to be tried, with its
  // dynamic segments filled in, when it names lanes (null otherwise, and
  // when no route matches). Its quick answer is tried first; only a request
  // that it does not answer needs its lane, which is picked then.
  struct Placement {
    const MountedRoute* first = nullptr;
  };
  Placement place(Request& request) const;
  // The quick answer of the placed route (see QuickHandler), before the
  // response fairings; nullopt when it has none for the request.
  std::optional<Response> quick(Request& request, const Placement& placement) const;
  // The lane of the work pool the placed route names for the request; null
  // when none, and the request is answered where it was read.
  WorkLane* lane(const Request& request, const Placement& placement) const;

  // Step 1 alone.
  void begin(Request& request) const;
  // Steps 2 and 3: the answer of the routes, before the response fairings,
  // holding its share of the server's answer budget (answer_budget.h):
  // answer_too_large() when the budget cannot hold it. The same for quick().
  Response route(Request& request) const;
  // Steps 4 and 5 alone, for answers made outside routing.
  void finish(const Request& request, Response& response) const;

  // The answer of a failed body source (see BodySource): its Response, or
  // the default error page of its HandlerFailure with the cause printed.
  Response failure_answer(const Request& request, HandlerResult failure) const;

 private:
  Response routed(Request& request) const;

  const Router& router_;
  const State& state_;
  const std::vector<std::shared_ptr<Fairing>>& fairings_;
  const Logger& logger_;
  std::optional<std::string> ident_;
};

}  // namespace platform::web
