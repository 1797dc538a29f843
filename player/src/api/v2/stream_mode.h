// The stream mode of the versions route: the live-stream document rebuilt at
// a series of moments, each wrapped as one record, all in one answer.
//
// The series, in unsigned 32-bit arithmetic throughout (every sum,
// difference and product modulo 2^32), from the query's `before` B (else
// 2^32-1), `after` A, `count` c (modulo 2^32, else 1) and the configured
// stream step s:
//   start = A when `after` is given, else B - c*s
//   step  = 1 inside the stream window (`after` given and A - 1596747150 <
//           120, i.e. A from 2020-08-06T20:52:30Z to 20:54:29Z), else s
//   end   = B when `before` is given, else c*step + (A, or 0 without `after`)
// and the moments are start, start+step, ... while below end, stopping before
// one that would pass 2^32-1. A step of 0 is refused. So `after` and `before`
// together give every step from A while before B, whatever `count` says;
// `after` alone gives c moments from A; `before` alone c moments ending one
// step before B; neither gives none with the defaults.
//
// Each record: entityId the nil UUID, hash empty, validFrom the moment,
// validTo the text of moment + step (32-bit) as "YYYY-MM-DDTHH:MM:SS+00:00",
// data the stream document at the moment.
//
// The answer, {"nextPage":null,"items":[record,...]}, is a streamed body
// (platform/web/response.h): each document is built when the body gets that
// far and written out as it is built, so that no series, however long, is
// held whole, and the work ends with the client. No lock is held between two
// documents (each store call takes and releases its type's lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/expected.h"
#include "platform/web/cancellation.h"
#include "platform/web/response.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/err.h"
#include "tovrel_lib/src/records.h"

namespace tovrel::player::api {

// 2020-08-06T20:52:30Z: the start of the two minutes that are served second
// by second.
inline constexpr std::uint32_t kStreamWindowStart = 1596747150;
inline constexpr std::uint32_t kStreamWindowLength = 120;

struct StreamSeries {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t step = 1;  // never 0

  // The number of moments, and the moment at a position in the series.
  std::uint64_t size() const { return end > start ? (std::uint64_t{end} - start + step - 1) / step : 0; }
  std::uint32_t at(std::uint64_t position) const { return static_cast<std::uint32_t>(start + position * step); }
};

// The series of the query's values; fails when the effective step is 0.
platform::Expected<StreamSeries, std::string> plan_stream(std::optional<std::uint32_t> before,
                                                          std::optional<std::uint32_t> after,
                                                          std::optional<std::uint64_t> count,
                                                          std::uint32_t configured_step);

// "2020-08-06T20:52:35+00:00": a moment without fraction, offset written out.
std::string stream_valid_to(std::uint32_t moment);

// The streamed body of a series, oldest moment first or, for `newest_first`
// (order=desc), newest first. The first document that fails, in the order
// of the moments (oldest first, whatever the order asked for), is the
// answer while nothing has gone out: its TovrelError, or a handler failure
// for a document of the wrong shape; later, it ends the answer unfinished.
class StreamBody : public platform::web::BodySource {
 public:
  StreamBody(const entity_store::MultiDatabase& store, const StreamSeries& series, bool newest_first,
             platform::web::Cancellation cancellation)
      : store_(store), series_(series), newest_first_(newest_first), cancellation_(std::move(cancellation)) {}

  Step next(std::string& out) override;
  platform::web::HandlerResult failure() override;

 private:
  // The moment of the n-th record written.
  std::uint32_t moment(std::uint64_t n) const;
  // The first failing moment before `moment` in the series, if any; looked
  // for only while nothing of the answer has gone out.
  std::optional<Failure> earlier_failure(std::uint32_t moment) const;

  const entity_store::MultiDatabase& store_;
  StreamSeries series_;
  bool newest_first_;
  platform::web::Cancellation cancellation_;
  std::uint64_t written_records_ = 0;
  std::uint64_t written_bytes_ = 0;
  bool opened_ = false;
  std::optional<Failure> failure_;
};

}  // namespace tovrel::player::api
