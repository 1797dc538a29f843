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
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/expected.h"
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

  // Calls visit(t) for each moment in order while it returns true; returns
  // false when a visit stopped the series.
  template <typename Visit>
  bool for_each(Visit&& visit) const {
    for (std::uint64_t t = start; t < end; t += step) {
      if (!visit(static_cast<std::uint32_t>(t))) return false;
    }
    return true;
  }
};

// The series of the query's values; fails when the effective step is 0.
platform::Expected<StreamSeries, std::string> plan_stream(std::optional<std::uint32_t> before,
                                                          std::optional<std::uint32_t> after,
                                                          std::optional<std::uint64_t> count,
                                                          std::uint32_t configured_step);

// "2020-08-06T20:52:35+00:00": a moment without fraction, offset written out.
std::string stream_valid_to(std::uint32_t moment);

// The records of the whole series. The first document that fails ends the
// call with its failure and nothing of the series is kept.
Outcome<std::vector<EntityVersion>> stream_items(const entity_store::MultiDatabase& store,
                                                  const StreamSeries& series);

}  // namespace tovrel::player::api
