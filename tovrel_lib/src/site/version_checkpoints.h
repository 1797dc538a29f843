// VersionCheckpoints: rebuilt versions of one site resource, kept so that a
// later rebuild starts from the nearest kept version instead of the basis.
//
// Rebuilding version i applies deltas 0..i, so without them a deep version
// costs hundreds of delta applications every time it is asked for. A rebuild
// keeps every kEvery-th version it produces (versions kEvery-1, 2*kEvery-1,
// ...), until the kept bytes would pass the resource's budget; then it keeps
// no more, and deeper versions replay from the deepest kept one. A version is
// kept only once its own delta and every delta before it have been applied,
// so a delta that fails to read or decode is met again, and fails again, by
// every rebuild of a version at or after it.
//
// Not thread-safe: the resource's rebuild mutex guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace tovrel::site {

class VersionCheckpoints {
 public:
  static constexpr std::size_t kEvery = 16;
  static constexpr std::size_t kBudgetBytes = std::size_t{16} << 20;

  struct Kept {
    std::size_t version;
    std::span<const std::uint8_t> content;
  };

  // The deepest kept version at or below `version`, if any.
  std::optional<Kept> nearest(std::size_t version) const;
  // Whether a rebuild that has just produced `version` should keep it.
  bool wants(std::size_t version) const;
  void keep(std::size_t version, std::span<const std::uint8_t> content);

  std::size_t kept_bytes() const { return kept_bytes_; }

 private:
  std::map<std::size_t, std::vector<std::uint8_t>> versions_;
  std::size_t kept_bytes_ = 0;
  bool full_ = false;
};

}  // namespace tovrel::site
