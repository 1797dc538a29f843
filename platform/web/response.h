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

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/web/answer_budget.h"
#include "platform/web/headers.h"
#include "platform/web/status.h"

namespace platform::web {

inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kPlainTextContentType = "text/plain; charset=utf-8";
inline constexpr std::string_view kHtmlContentType = "text/html; charset=utf-8";

class BodySource;
class HandlerResult;

// Bytes made once and kept by their owner, which many answers send alike (a
// list written once, a file kept in memory): sent as they are, without a
// copy per answer.
struct SharedBody {
  std::shared_ptr<const void> owner;  // keeps `bytes` alive
  std::string_view bytes;
  // A file that holds exactly `bytes` from its start, kept open by `owner`,
  // or -1. The kernel then sends the body from the file (see
  // file_body.h), with no copy of its bytes from the process.
  int file = -1;
};

struct Response {
  int status = status::kOk;
  Headers headers;
  std::string body;  // sent with its Content-Length
  // Set instead of `body` for bytes the answer shares (sent the same way).
  std::optional<SharedBody> shared_body;
  // Set instead of `body` for a body made while it is sent (see BodySource).
  std::shared_ptr<BodySource> body_source;
  // What the answer holds of the server's answer budget; given back once the
  // answer has been written (and every copy of it is gone).
  std::shared_ptr<AnswerBudget::Reservation> reservation;

  // Status 200, Content-Type "application/json", the JSON text as body.
  static Response json(std::string json_text);
  // Status 200 with the given Content-Type.
  static Response content(std::string_view content_type, std::string body);
  // Status 200, Content-Type "text/plain; charset=utf-8".
  static Response plain_text(std::string body);
  // Exactly this status and body and no header at all (not even a
  // Content-Type); fairings may still add theirs.
  static Response raw(int status, std::string body);
  // Status 200 with the given Content-Type and a body made by `source`.
  static Response streamed(std::string_view content_type, std::shared_ptr<BodySource> source);
  // Status 200 with the given Content-Type and shared bytes as body.
  static Response shared(std::string_view content_type, SharedBody body);

  // The bytes sent as the body: the shared ones when there are, else `body`.
  std::string_view body_bytes() const { return shared_body ? shared_body->bytes : std::string_view(body); }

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

// A body made part by part while it is sent, for answers that are built one
// item after another without holding anything between the items: the server
// need never hold the whole answer.
//
// The server pulls parts with next() on a thread of the work pool. Under a
// few MiB (kStreamedBodySwitch) it gathers them and, when the body ends
// there, sends it like any other, with its Content-Length; a failure until
// then (next() returning Failed, or throwing) replaces the whole answer with
// failure() (a Response, or a HandlerFailure answered with the default error
// page). A longer body is sent in chunked transfer coding as it is made,
// each chunk pulled only when the one before has been written; a failure
// after the first bytes went out ends the connection without the closing
// chunk, so that no client takes a cut answer for a whole one. When the
// client goes away or the server stops, `cancellation` (of the request) is
// set and the server pulls no further part. A client that cannot take a
// chunked answer (HTTP/1.0) gets the gathered body. What is gathered, and
// each chunk, counts against the server's answer budget: a body that the
// budget cannot hold before anything went out is answered with
// answer_too_large() instead. A HEAD gets the head of the
// answer alone: its body is pulled to its end under the switch (for its
// Content-Length), no further past it.
class BodySource {
 public:
  enum class Step { More, Done, Failed };
  virtual ~BodySource() = default;
  // Appends the next part to `out`.
  virtual Step next(std::string& out) = 0;
  // After Failed: the answer to send instead.
  virtual HandlerResult failure() = 0;
};

// The size of body up to which a streamed body is gathered and sent whole,
// and the least size of each chunk after it.
inline constexpr std::size_t kStreamedBodySwitch = 4 * 1024 * 1024;
inline constexpr std::size_t kStreamedChunkSize = 1024 * 1024;

// The answer to a request whose answer the server's answer budget cannot
// hold (see answer_budget.h): status 503 with a short plain-text body.
Response answer_too_large();

// A 303 See Other answer to `location`, which must parse as a URI reference;
// otherwise the failure "Invalid URI used for redirect." (status 500).
HandlerResult redirect_see_other(std::string location);

}  // namespace platform::web
