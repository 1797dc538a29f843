// EventFacts: what successful reads have shown about the feed's events, by
// their place in the key index.
//
// A time selection must read every event a pass gathers, yet of most of them
// it needs only two things: that the event reads without error and its
// category. Once a read of an event has succeeded, both are known for the
// rest of the run (the feed files never change), so a later selection can
// pass over that event without reading and decoding its stored record again.
// A read that fails teaches nothing: a damaged record is read again, and fails
// again, by every request that meets it.
//
// One byte of category and one bit of "known" per event, allocated by the
// first fact learnt (a feed that no selection walks costs nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovrel::feed {

class EventFacts {
 public:
  EventFacts() = default;
  explicit EventFacts(std::size_t events) : events_(events) {}

  // The category of the event at `position`, when a read of it has succeeded.
  std::optional<std::int8_t> category(std::size_t position) const {
    if (position >= known_.size() * kBitsPerWord) return std::nullopt;
    if ((known_[position / kBitsPerWord] >> (position % kBitsPerWord) & 1) == 0) return std::nullopt;
    return categories_[position];
  }

  // Records a successful read of the event at `position` (below the event
  // count given at construction).
  void learn(std::size_t position, std::int8_t category) {
    if (position >= events_) return;
    if (categories_.empty()) {
      categories_.resize(events_);
      known_.resize((events_ + kBitsPerWord - 1) / kBitsPerWord);
    }
    categories_[position] = category;
    known_[position / kBitsPerWord] |= std::uint64_t{1} << (position % kBitsPerWord);
  }

 private:
  static constexpr std::size_t kBitsPerWord = 64;

  std::size_t events_ = 0;
  std::vector<std::int8_t> categories_;
  std::vector<std::uint64_t> known_;
};

}  // namespace tovrel::feed
