// Fairings: values attached to the server whose callbacks run around every
// request.
//
// Request callbacks run, in attachment order, when a request has arrived and
// before routing. Response callbacks run, in attachment order, on every
// answer about to be sent, whatever produced it: a route, a default catcher
// or a handler failure; they may change the answer. The server's own
// security-header fairing is always attached first.
//
// Callbacks run on the worker thread that carries the request, concurrently
// for different requests, and must not throw.
#pragma once

#include <string>

#include "platform/web/request.h"
#include "platform/web/response.h"

namespace platform::web {

class Fairing {
 public:
  virtual ~Fairing() = default;
  virtual std::string name() const = 0;
  virtual void on_request(Request&) {}
  virtual void on_response(const Request&, Response&) {}
};

// Adds X-Content-Type-Options "nosniff", X-Frame-Options "SAMEORIGIN" and
// Permissions-Policy "interest-cohort=()" to answers that lack them.
class SecurityHeaders : public Fairing {
 public:
  std::string name() const override { return "Security headers"; }
  void on_response(const Request& request, Response& response) override;
};

}  // namespace platform::web
