/*
 * Plans and streams the stream-mode answer of the versions route. plan_stream turns the query's
 * bounds, count and configured step into a StreamSeries. StreamBody then walks that series one
 * moment per call of next, asks the store for the stream document at that moment, and appends it
 * as one record between a fixed opening and closing. A failed document is kept so that failure can
 * turn it into the answer.
 */
#include "player/src/api/v2/stream_mode.h"

#include "platform/json/json.h"
#include "platform/time/datetime.h"
#include "player/src/api/common/route_answers.h"

namespace tovrel::player::api {

platform::Expected<StreamSeries, std::string> plan_stream(std::optional<std::uint32_t> before,
                                                          std::optional<std::uint32_t> after,
                                                          std::optional<std::uint64_t> count,
                                                          std::uint32_t configured_step) {
  const std::uint32_t b = before.value_or(0xFFFFFFFFu);
  const std::uint32_t c = count ? static_cast<std::uint32_t>(*count) : 1u;
  const std::uint32_t s = configured_step;
  const std::uint32_t a = after.value_or(0);

  StreamSeries series;
  // Example: B=1000, count 3, step 5, no `after`: start = 1000 - 15 = 985 and end = B, giving 985,
  // 990, 995.
  series.start = after ? a : static_cast<std::uint32_t>(b - c * s);
  // The subtraction wraps, so an `after` below the window start becomes a huge value and fails the
  // test; one comparison checks both ends.
  const bool in_window = after && static_cast<std::uint32_t>(a - kStreamWindowStart) < kStreamWindowLength;
  series.step = in_window ? 1u : s;
  series.end = before ? b : static_cast<std::uint32_t>(c * series.step + a);
  // Checked after the window test, because inside the window the step is 1 whatever the configured
  // step is.
  if (series.step == 0) return platform::Unexpected(std::string("the stream step is 0 seconds"));
  return series;
}

std::string stream_valid_to(std::uint32_t moment) {
  std::string text = platform::time::format_rfc3339(platform::time::UtcDateTime::from_unix_seconds(moment));
  // A whole-second moment is written with a trailing "Z" and no fraction.
  text.pop_back();
  text += "+00:00";
  return text;
}

namespace {

constexpr std::string_view kOpening = "{\"nextPage\":null,\"items\":[";
constexpr std::string_view kClosing = "]}";

}  // namespace

std::uint32_t StreamBody::moment(std::uint64_t n) const {
  return series_.at(newest_first_ ? series_.size() - 1 - n : n);
}

platform::web::BodySource::Step StreamBody::next(std::string& out) {
  const std::size_t before = out.size();
  if (!opened_) {
    out += kOpening;
    opened_ = true;
  }
  if (written_records_ < series_.size()) {
    const std::uint32_t t = moment(written_records_);
    auto document = store_.stream_data(t);
    if (!document) {
      failure_.emplace(std::move(document).error());
      // Newest first, the moments older than t have not been built yet. They are rebuilt only
      // while the bytes written so far stay below kStreamedBodySwitch, so the oldest failing
      // moment can still become the answer.
      if (newest_first_ && written_bytes_ + (out.size() - before) < platform::web::kStreamedBodySwitch) {
        if (auto earlier = earlier_failure(t)) failure_ = std::move(earlier);
      }
      return Step::Failed;
    }
    // The separator goes before every record except the first, so an empty series yields only the
    // opening and the closing.
    if (written_records_ != 0) out += ',';
    EntityVersion record{entity_store::kNilUuid, "", platform::time::UtcDateTime::from_unix_seconds(t),
                         stream_valid_to(static_cast<std::uint32_t>(t + series_.step)), std::move(document).value()};
    record.append_json(out);
    // Freed without allocating, as a body may be made while memory is short.
    platform::json::dismantle(record.data);
    ++written_records_;
  }
  const bool done = written_records_ == series_.size();
  if (done) out += kClosing;
  written_bytes_ += out.size() - before;
  return done ? Step::Done : Step::More;
}

std::optional<Failure> StreamBody::earlier_failure(std::uint32_t moment) const {
  for (std::uint64_t position = 0; position < series_.size() && series_.at(position) < moment; ++position) {
    // A cancelled request stops the search and keeps the failure already recorded.
    if (cancellation_.requested()) break;
    auto document = store_.stream_data(series_.at(position));
    if (!document) return std::move(document).error();
  }
  return std::nullopt;
}

platform::web::HandlerResult StreamBody::failure() {
  if (!failure_) return platform::web::HandlerFailure{500, "the stream answer failed"};
  return failure_answer(*failure_);
}

}  // namespace tovrel::player::api
