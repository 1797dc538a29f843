#include "player/src/api/v2/stream_mode.h"

#include "platform/time/datetime.h"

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
  series.start = after ? a : static_cast<std::uint32_t>(b - c * s);
  const bool in_window = after && static_cast<std::uint32_t>(a - kStreamWindowStart) < kStreamWindowLength;
  series.step = in_window ? 1u : s;
  series.end = before ? b : static_cast<std::uint32_t>(c * series.step + a);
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

Outcome<std::vector<EntityVersion>> stream_items(const entity_store::MultiDatabase& store,
                                                  const StreamSeries& series) {
  std::vector<EntityVersion> items;
  std::optional<Failure> failure;
  series.for_each([&](std::uint32_t t) {
    auto document = store.stream_data(t);
    if (!document) {
      failure.emplace(std::move(document).error());
      return false;
    }
    items.push_back(EntityVersion{entity_store::kNilUuid, "",
                                   platform::time::UtcDateTime::from_unix_seconds(t),
                                   stream_valid_to(static_cast<std::uint32_t>(t + series.step)),
                                   std::move(document).value()});
    return true;
  });
  if (failure) return platform::Unexpected(std::move(*failure));
  return items;
}

}  // namespace tovrel::player::api
