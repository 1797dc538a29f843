// The three selections of FeedDatabase. All time filtering and ordering uses
// the key instant (the key's time value read as Unix seconds), never the
// event's creation time.
#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <utility>

#include "tovrel_lib/src/feed/feed_database.h"

namespace tovrel::feed {
namespace {

using platform::Unexpected;
using platform::time::UtcDateTime;

constexpr std::int64_t kSecondsPerDay = 86400;
// The time-index prefix of an hour: year (2 bytes), month, day, hour.
constexpr std::size_t kHourPrefixSize = 5;

// A key instant is at or before `time` when its whole second is not later
// than the time's whole second, whatever the time's fraction.
bool at_or_before(std::uint32_t key_instant, const UtcDateTime& time) {
  return std::int64_t{key_instant} <= time.seconds;
}

std::int64_t size_of(const FeedEvent& event) { return static_cast<std::int64_t>(json_size(event)); }

// How many index entries a pass looks at between two looks at the stop
// check when it reads nothing.
constexpr std::size_t kEntriesBetweenChecks = 256;

bool category_keeps(std::int8_t filter, std::int8_t category) {
  return filter == kAnyCategory || category == filter;
}

std::array<std::uint8_t, kHourPrefixSize> hour_prefix(const UtcDateTime& time) {
  std::int64_t days = time.seconds / kSecondsPerDay;
  std::int64_t second_of_day = time.seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    days -= 1;
    second_of_day += kSecondsPerDay;
  }
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  platform::time::civil_from_days(days, year, month, day);
  // The year is laid out as in a TimeKey, as 16 bits; years outside
  // 0..65535 wrap, which only matters for times that no key instant can
  // reach anyway.
  auto year16 = static_cast<std::uint16_t>(year);
  return {static_cast<std::uint8_t>(year16 >> 8), static_cast<std::uint8_t>(year16), static_cast<std::uint8_t>(month),
          static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(second_of_day / 3600)};
}

}  // namespace

Result<std::vector<FeedEvent>> FeedDatabase::events_by_phase(std::int8_t season, std::uint8_t phase,
                                                             std::size_t count, const StopCheck& stop) {
  const std::array<std::uint8_t, 2> prefix{static_cast<std::uint8_t>(season), phase};
  std::span<const EventKey> keys = indexes_.keys.with_prefix(prefix);
  const std::size_t first = static_cast<std::size_t>(keys.data() - indexes_.keys.keys().data());
  std::vector<FeedEvent> events;
  for (std::size_t i = 0; i < keys.size() && i < count; ++i) {
    events.push_back(TRY(read_event_at(keys[i], first + i)));
    if (!stop.keep_going(size_of(events.back()))) break;
  }
  return events;
}

// Each pass gathers the matching events under a shorter prefix of the time's
// hour, until all passes together (the copies that wider passes gather again
// included) reach `count`. The time index holds one event per second, so the
// distinct events gathered are exactly those of the last, widest pass, and the
// answer is that pass's newest `count` matches; only those are kept while the
// pass reads every candidate.
//
// An event that has been read without error before needs no reading to be
// judged: its category is among the facts learnt then. Only the events the
// answer keeps are then read, at the end; an event read during the pass is
// kept as read.
Result<std::vector<FeedEvent>> FeedDatabase::events_before(const UtcDateTime& time, std::size_t count,
                                                           std::int8_t category, const StopCheck& stop) {
  if (count == 0) return std::vector<FeedEvent>{};
  // The newest `count` matches of the pass so far, in a ring whose oldest
  // entry is at `oldest`; the events read during the pass that are among them
  // wait, oldest first, in `read`, so that the ring itself stays small while
  // a pass slides it over a million keys.
  struct Kept {
    std::size_t position;
    bool read;
  };
  const auto prefix = hour_prefix(time);
  std::size_t gathered = 0;
  std::vector<Kept> newest;
  std::size_t oldest = 0;
  std::deque<FeedEvent> read;
  std::int64_t held = 0;  // the JSON size of the events in `read`
  auto let_go_oldest_read = [&] {
    const std::int64_t size = size_of(read.front());
    held -= size;
    stop.keep_going(-size);
    read.pop_front();
  };
  auto keep = [&](const Kept& kept) {
    if (newest.size() < count) {
      newest.push_back(kept);
      return;
    }
    if (newest[oldest].read) let_go_oldest_read();
    newest[oldest] = kept;
    if (++oldest == count) oldest = 0;
  };
  for (std::size_t length = kHourPrefixSize;; --length) {
    newest.clear();
    oldest = 0;
    read.clear();
    stop.keep_going(-std::exchange(held, 0));
    const TimeIndex::Range pass = indexes_.times.with_prefix(indexes_.keys, std::span(prefix).first(length));
    // Entries come in time order, so those at or before the time come first.
    std::size_t low = 0;
    std::size_t high = pass.size();
    while (low < high) {
      std::size_t mid = low + (high - low) / 2;
      if (at_or_before(time_value(pass[mid].value), time)) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    for (std::size_t i = 0; i < low; ++i) {
      // A stopped selection's result is dropped by its caller.
      if (i % kEntriesBetweenChecks == 0 && !stop.keep_going()) return std::vector<FeedEvent>{};
      const std::size_t position = pass.key_position(i);
      std::optional<std::int8_t> event_category = facts_.category(position);
      if (event_category.has_value()) {
        if (!category_keeps(category, *event_category)) continue;
        keep({position, false});
      } else {
        FeedEvent event = TRY(read_event_at(pass[i].value, position, CacheUse::kLookOnly));
        if (!category_keeps(category, event.category)) continue;
        const std::int64_t size = size_of(event);
        read.push_back(std::move(event));
        held += size;
        keep({position, true});
        if (!stop.keep_going(size)) return std::vector<FeedEvent>{};
      }
      ++gathered;
    }
    if (gathered >= count || length == 0) break;
  }
  std::vector<FeedEvent> events;
  events.reserve(newest.size());
  for (std::size_t back = newest.size(); back > 0; --back) {
    const Kept* kept = &newest[(oldest + back - 1) % newest.size()];
    if (kept->read) {
      events.push_back(std::move(read.back()));
      read.pop_back();
    } else {
      events.push_back(TRY(read_event_at(indexes_.keys.keys()[kept->position], kept->position)));
      if (!stop.keep_going(size_of(events.back()))) break;
    }
  }
  return events;
}

Result<std::vector<FeedEvent>> FeedDatabase::events_by_tag_and_time(const UtcDateTime& time,
                                                                    const platform::Uuid& tag, TagKind kind,
                                                                    std::size_t count, std::int8_t category,
                                                                    const StopCheck& stop) {
  std::optional<std::uint16_t> index;
  const IndexedTagLists* lists = nullptr;
  switch (kind) {
    case TagKind::Team:
      index = ids_.teams.index_of(tag);
      lists = &tags_.teams;
      break;
    case TagKind::Player:
      index = ids_.players.index_of(tag);
      lists = &tags_.players;
      break;
    case TagKind::Game:
      index = ids_.games.index_of(tag);
      lists = &tags_.games;
      break;
  }
  if (!index.has_value() || lists == nullptr) return Unexpected(TovrelError::entity_not_found());
  // A known UUID without a list has no events.
  const IndexedTagList* list = lists->find(*index);
  if (list == nullptr) return std::vector<FeedEvent>{};

  // The first `count` qualifying entries in stored order, not the newest ones.
  // Keys too short to hold a time value are passed over.
  struct Candidate {
    std::uint32_t instant;
    IndexedKey entry;
  };
  std::vector<Candidate> candidates;
  IndexedTagList::Reader reader(*list, indexes_.keys);
  while (!reader.done() && candidates.size() < count) {
    if (reader.at_block_start()) {
      // A block whose keys all lie after the moment adds nothing.
      std::optional<std::uint32_t> earliest = reader.block_earliest();
      if (!earliest.has_value() || !at_or_before(*earliest, time)) {
        reader.skip_block();
        continue;
      }
    }
    IndexedKey entry = reader.next();
    if (!entry.key.has_time_value()) continue;
    std::uint32_t instant = time_value(entry.key.bytes);
    if (at_or_before(instant, time)) candidates.push_back({instant, entry});
  }
  // Newest first; among equal instants the entry stored later comes first.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.instant < b.instant; });
  std::reverse(candidates.begin(), candidates.end());

  std::vector<FeedEvent> events;
  for (const Candidate& candidate : candidates) {
    // Only 8-byte keys are in the key index; the list knows where.
    std::optional<std::size_t> position = candidate.entry.position;
    if (!candidate.entry.key.is_event_key() || !position.has_value()) {
      return Unexpected(TovrelError::entity_not_found());
    }
    // An event read without error before, whose category the filter drops,
    // needs no reading: it would be read and dropped.
    std::optional<std::int8_t> known = facts_.category(*position);
    if (known.has_value() && !category_keeps(category, *known)) continue;
    FeedEvent event = TRY(read_event_at(candidate.entry.key.event_key(), *position));
    std::int64_t change = 0;
    if (category_keeps(category, event.category)) {
      change = size_of(event);
      events.push_back(std::move(event));
    }
    if (!stop.keep_going(change)) break;
  }
  return events;
}

}  // namespace tovrel::feed
