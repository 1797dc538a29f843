// What a route's handler gives back, and the answers it is built from.
//
// A handler ends in one of three ways:
//  - a Response, sent after the response fairings have run;
//  - a Forward: the route steps aside, its warning lines are logged and the
//    next route that matches the method and path is tried (at last the
//    default 404 answer);
//  - a HandlerFailure (or any exception thrown by the handler): the cause is
//    printed on standard error and the default error answer of its status
//    (500 for exceptions) is sent. Locks the handler held are released by
//    unwinding, and the server serves on.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/web/headers.h"
#include "platform/web/status.h"

namespace platform::web {

inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kPlainTextContentType = "text/plain; charset=utf-8";
inline constexpr std::string_view kHtmlContentType = "text/html; charset=utf-8";

struct Response {
  int status = status::kOk;
  Headers headers;
  std::string body;  // sent with its Content-Length

  // Status 200, Content-Type "application/json", the JSON text as body.
  static Response json(std::string json_text);
  // Status 200 with the given Content-Type.
  static Response content(std::string_view content_type, std::string body);
  // Status 200, Content-Type "text/plain; charset=utf-8".
  static Response plain_text(std::string body);
  // Exactly this status and body and no header at all (not even a
  // Content-Type); fairings may still add theirs.
  static Response raw(int status, std::string body);

  Response&& with_status(int code) && {
    status = code;
    return std::move(*this);
  }
  Response&& with_header(std::string name, std::string value) && {
    headers.set(std::move(name), std::move(value));
    return std::move(*this);
  }
};

struct Forward {
  std::vector<std::string> warnings;  // logged at warning level, in order

  // The query did not fit the route's form: "query string failed to match
  // declared route", then one line per form error.
  static Forward query_mismatch(const std::vector<std::string>& form_errors);
  // A dynamic path segment did not parse: "`<name>: <type>` param guard
  // parsed forwarding with error <error>".
  static Forward param_guard(std::string_view name, std::string_view type_name, std::string_view error_debug);
};

struct HandlerFailure {
  int status = status::kInternalServerError;
  std::string cause;  // printed on standard error
};

class HandlerResult {
 public:
  HandlerResult(Response response) : value_(std::move(response)) {}     // NOLINT: implicit on purpose
  HandlerResult(Forward forward) : value_(std::move(forward)) {}        // NOLINT
  HandlerResult(HandlerFailure failure) : value_(std::move(failure)) {}  // NOLINT

  std::variant<Response, Forward, HandlerFailure>& value() { return value_; }

 private:
  std::variant<Response, Forward, HandlerFailure> value_;
};

// A 303 See Other answer to `location`, which must parse as a URI reference;
// otherwise the failure "Invalid URI used for redirect." (status 500).
HandlerResult redirect_see_other(std::string location);

}  // namespace platform::web
