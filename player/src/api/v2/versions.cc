/*
 * Answers the v2 versions route in one of two modes, chosen by the lower-cased `type`. Stream mode
 * parses the `before` and `after` bounds and asks plan_stream for a series. It then hands that
 * series to a streamed StreamBody, which reverses the record order for descending requests.
 * Ordinary mode goes through fetch_requested_page, which runs new_walk only when a fresh walk is
 * needed. new_walk turns absent bounds into the full 0 to 0xFFFFFFFF range and gathers the ids,
 * and the resulting page is sorted by valid_from in the requested order.
 */
#include "player/src/api/v2/versions.h"

#include "platform/text/lowercase.h"
#include "player/src/api/v2/stream_mode.h"
#include "player/src/api/common/route_answers.h"
#include "player/src/api/v2/walk_query.h"

namespace tovrel::player::api {
namespace {

constexpr std::string_view kStreamType = "stream";

// A bound from the query: absent stays absent, bad text is a failure.
Outcome<std::optional<std::uint32_t>> read_bound(const std::optional<std::string>& text, std::string_view key) {
  if (!text) return std::optional<std::uint32_t>();
  // The key is wrapped in backticks, so a failure message names the value as `after` or `before`.
  auto moment = moment_from_text("`" + std::string(key) + "`", *text);
  if (!moment) return internal_failure(moment.error());
  return std::optional<std::uint32_t>(*moment);
}

Outcome<InternalPaging> new_walk(const VersionsReq& req, const entity_store::MultiDatabase& store,
                                 const std::string& type) {
  // Both bounds are parsed before walk_ids runs, so a malformed bound fails without touching the
  // store.
  auto after = read_bound(req.after, "after");
  if (!after) return platform::Unexpected(std::move(after).error());
  auto before = read_bound(req.before, "before");
  if (!before) return platform::Unexpected(std::move(before).error());
  InternalPaging paging;
  // Absent bounds become the widest range, after 0 and before 0xFFFFFFFF, so an unbounded walk
  // covers every moment the 32-bit store clock can hold.
  paging.mode = VersionsPaging{before->value_or(0xFFFFFFFFu), after->value_or(0)};
  paging.ids = TRY(walk_ids(req.id, store, type));
  return paging;
}

}  // namespace

bool is_stream_request(const VersionsReq& req) { return platform::text::to_lower(req.type) == kStreamType; }

platform::web::HandlerResult answer_stream(const VersionsReq& req, StreamDataStep step,
                                           const entity_store::MultiDatabase& store,
                                           const platform::web::Cancellation& cancellation) {
  auto before = read_bound(req.before, "before");
  if (!before) return failure_answer(before.error());
  auto after = read_bound(req.after, "after");
  if (!after) return failure_answer(after.error());
  // The bounds stay optional here: plan_stream gets them exactly as parsed, whereas new_walk fills
  // in the defaults itself.
  auto series = plan_stream(*before, *after, req.count, step.seconds);
  if (!series) return failure_answer(InternalFailure{series.error()});
  // The records of a series are already in time order: `asc` keeps them, and
  // `desc` (every time being distinct) reverses them.
  const bool newest_first = req.order == Order::Desc;
  return platform::web::Response::streamed(
      platform::web::kJsonContentType, std::make_shared<StreamBody>(store, *series, newest_first, cancellation));
}

Outcome<V2Page<SharedVersion>> answer_versions(const VersionsReq& req,
                                                          const entity_store::MultiDatabase& store,
                                                          PageCache& cache, const StopCheck& stop) {
  const std::string type = platform::text::to_lower(req.type);
  V2Page<SharedVersion> response;
  const std::uint64_t count = req.count.value_or(kDefaultPageSize);
  // new_walk is passed as a callback, so the bounds and ids are read from the request only when
  // fetch_requested_page decides that a new walk is needed.
  auto page = fetch_requested_page(cache, store, type, req.page, count, [&] { return new_walk(req, store, type); }, {},
                                   stop);
  if (!page) return platform::Unexpected(std::move(page).error());
  response.next_page = std::move(page->next_page);
  response.items = std::move(page->records);
  sort_page(response.items, req.order, [](const SharedVersion& record) { return record.valid_from(); });
  return response;
}

}  // namespace tovrel::player::api
