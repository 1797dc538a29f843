// An answer built whole before it is sent (its Content-Length goes first):
// pages, games lists, feed selections, asset versions.
//
// What it gathers counts against the server's answer budget (see
// platform/web/answer_budget.h) while it is gathered, and the work stops as
// soon as the budget refuses more or the client has gone away; the route
// then answers answer_too_large() (503 with a short plain-text body). Every
// other request goes on.
//
// Memory is reckoned from the JSON text of what is gathered: each byte of a
// gathered record stands for `memory_per_byte` bytes, the record as objects
// in memory plus the text it becomes. Once the text is written, the answer
// holds its length until it has been sent.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/web/request.h"
#include "platform/web/response.h"
#include "player/src/api/common/route_answers.h"
#include "tovrel_lib/src/stop_check.h"

namespace tovrel::player::api {

// Records of the entity store (JSON documents as objects) and feed events.
inline constexpr std::uint64_t kDocumentMemoryPerByte = 5;
inline constexpr std::uint64_t kEventMemoryPerByte = 3;

class WholeAnswer {
 public:
  WholeAnswer(const platform::web::Request& request, std::uint64_t memory_per_byte)
      : request_(request), memory_per_byte_(memory_per_byte), reservation_(request.reserve_answer()) {}
  WholeAnswer(const WholeAnswer&) = delete;
  WholeAnswer& operator=(const WholeAnswer&) = delete;

  // Told the change in the JSON size gathered: false once the client has
  // gone or the budget cannot hold what is gathered.
  bool keep_going(std::int64_t change);
  // The same for a store operation; it must not outlive this answer.
  StopCheck stop_check() {
    return StopCheck([this](std::int64_t change) { return keep_going(change); });
  }
  // Whether the work stopped (for either reason): its result is incomplete.
  bool stopped() const { return stopped_; }

  // The answer of a JSON value that has append_json() and json_size(): its
  // text written into a buffer sized once, from what was gathered when
  // anything was (the records' own text, and room for the envelope and the
  // commas between them), else from the value's size.
  template <typename Value>
  platform::web::Response json(const Value& value) {
    std::string text;
    text.reserve(gathered_ > 0 ? text_room(gathered_) : value.json_size());
    value.append_json(text);
    return finish(platform::web::Response::json(std::move(text)));
  }
  // Room for a list of records of `records_size` bytes of text.
  static std::size_t text_room(std::int64_t records_size) {
    return static_cast<std::size_t>(records_size + records_size / 32 + 256);
  }
  std::int64_t gathered() const { return gathered_; }
  // An answer whose body is complete: it holds the body's size of the
  // budget until it has been sent, or is refused when the budget cannot
  // hold that (answer_too_large()).
  platform::web::Response finish(platform::web::Response response);

 private:
  const platform::web::Request& request_;
  const std::uint64_t memory_per_byte_;
  platform::web::AnswerBudget::Reservation reservation_;
  std::int64_t gathered_ = 0;
  bool stopped_ = false;
};

// The answer of a value built whole by `build(stop_check)`, which returns an
// Outcome of a value with append_json() and json_size(): its failure's
// answer, answer_too_large() when the work was stopped, or its JSON.
template <typename Build>
platform::web::HandlerResult answer_built_whole(const platform::web::Request& request, std::uint64_t memory_per_byte,
                                                Build&& build) {
  WholeAnswer whole(request, memory_per_byte);
  auto built = build(whole.stop_check());
  if (!built) return failure_answer(built.error());
  if (whole.stopped()) return platform::web::answer_too_large();
  return whole.json(*built);
}

}  // namespace tovrel::player::api
