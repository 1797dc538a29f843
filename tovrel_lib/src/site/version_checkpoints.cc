#include "tovrel_lib/src/site/version_checkpoints.h"

#include <iterator>
#include <new>

namespace tovrel::site {

std::optional<VersionCheckpoints::Kept> VersionCheckpoints::nearest(std::size_t version) const {
  auto after = versions_.upper_bound(version);
  if (after == versions_.begin()) return std::nullopt;
  auto found = std::prev(after);
  return Kept{found->first, found->second};
}

bool VersionCheckpoints::wants(std::size_t version) const {
  return version % kEvery == kEvery - 1 && !full_ && !versions_.contains(version);
}

void VersionCheckpoints::keep(std::size_t version, std::span<const std::uint8_t> content) {
  if (kept_bytes_ + content.size() > kBudgetBytes) {
    // Nothing more fits: later rebuilds replay from the deepest kept version.
    full_ = true;
    return;
  }
  try {
    versions_.emplace(version, std::vector<std::uint8_t>(content.begin(), content.end()));
  } catch (const std::bad_alloc&) {
    // Keeping is only a saving: without memory for it the rebuild goes on.
    full_ = true;
    return;
  }
  kept_bytes_ += content.size();
}

}  // namespace tovrel::site
