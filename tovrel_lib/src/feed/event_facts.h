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
// One byte of category and one bit of "known" per event, in blocks of 4096
// events allocated by the first fact learnt inside them: a feed that no
// selection walks costs nothing, and a first page costs only its own blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tovrel::feed {

class EventFacts {
 public:
  EventFacts() = default;
  explicit EventFacts(std::size_t events) : blocks_((events + kBlockEvents - 1) / kBlockEvents), events_(events) {}

  // The category of the event at `position`, when a read of it has succeeded.
  std::optional<std::int8_t> category(std::size_t position) const {
    if (position >= events_) return std::nullopt;
    const Block* block = blocks_[position / kBlockEvents].get();
    std::size_t at = position % kBlockEvents;
    if (block == nullptr || (block->known[at / kBitsPerWord] >> (at % kBitsPerWord) & 1) == 0) return std::nullopt;
    return block->categories[at];
  }

  // Records a successful read of the event at `position` (below the event
  // count given at construction).
  void learn(std::size_t position, std::int8_t category) {
    if (position >= events_) return;
    std::unique_ptr<Block>& block = blocks_[position / kBlockEvents];
    if (block == nullptr) block = std::make_unique<Block>();
    std::size_t at = position % kBlockEvents;
    block->categories[at] = category;
    block->known[at / kBitsPerWord] |= std::uint64_t{1} << (at % kBitsPerWord);
  }

 private:
  static constexpr std::size_t kBlockEvents = 4096;
  static constexpr std::size_t kBitsPerWord = 64;
  struct Block {
    std::array<std::int8_t, kBlockEvents> categories{};
    std::array<std::uint64_t, kBlockEvents / kBitsPerWord> known{};
  };

  std::vector<std::unique_ptr<Block>> blocks_;
  std::size_t events_ = 0;
};

}  // namespace tovrel::feed
