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

  Response handle(Request& request) const;

  // Steps 4 and 5 alone, for answers made outside routing.
  void finish(const Request& request, Response& response) const;

 private:
  Response route(Request& request) const;

  const Router& router_;
  const State& state_;
  const std::vector<std::shared_ptr<Fairing>>& fairings_;
  const Logger& logger_;
  std::optional<std::string> ident_;
};

}  // namespace platform::web
