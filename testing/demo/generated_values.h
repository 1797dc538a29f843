// Small deterministic building blocks for generated archives: the same input
// always gives the same archive, so a demo or benchmark archive can be
// regenerated and compared, and tests can name its ids and moments.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace testing_demo {

// A UUID in lower-case hyphenated text, derived from `name` (version 4
// layout, so it looks like the ids of the recorded game).
std::string named_uuid(std::string_view name);

// The 16 bytes of a hyphenated UUID text (the feed's id table stores them).
std::array<std::uint8_t, 16> uuid_bytes(std::string_view text);

// RFC 3339 text in UTC with "Z", whole seconds ("2021-03-01T16:00:00Z").
std::string rfc3339(std::uint32_t unix_seconds);

// splitmix64: a small, fast generator with a fixed seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform in [0, bound); bound must be at least 1.
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
  bool chance(std::uint32_t percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

}  // namespace testing_demo
