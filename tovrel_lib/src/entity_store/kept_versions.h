// KeptVersions: rebuilt versions a tape keeps by bytes, behind its entity
// cache.
//
// The entity cache holds a fixed count of versions (30 unless configured)
// and lets go of the least recently used one. A request that sweeps more
// entities than that, such as a page of 100 or a season's games, therefore
// misses on every entity every time and rebuilds each one from its records.
// Every version a rebuild makes for the entity cache is also kept here,
// bounded by bytes instead of by count. A rebuild that finds its version
// here takes it instead of reading records, and the entity cache then
// stores it as it stores any rebuilt version, so that cache behaves exactly
// as without this level. Only versions that were rebuilt successfully are
// kept, so a damaged record still fails every request that reads it.
//
// The budget is shared by all tapes of a store, although each tape is used
// only under its own lock. A tape may always keep up to its share (the
// budget divided among the tapes), and beyond its share only what the
// shared budget has free. A tape makes room by letting go of its own least
// recently used versions and never touches another tape's. Together the
// tapes hold at most about twice the budget.
//
// Not thread-safe, like the tape it belongs to; the budget is.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/lru/weighted_lru.h"
#include "tovrel_lib/src/records.h"

namespace tovrel::entity_store {

struct EntityData;

// A version of an entity, as the caches know it: the entity, by its place in
// the id map (which never changes after loading, so a look-up needs no copy
// of the id), and the version index.
struct VersionKey {
  const EntityData* entity = nullptr;
  std::size_t version = 0;
  friend bool operator==(const VersionKey&, const VersionKey&) = default;
};

struct VersionKeyHash {
  std::size_t operator()(const VersionKey& key) const;
};

// The bytes all tapes of a store may keep, and each tape's share of them.
class KeptVersionsBudget {
 public:
  KeptVersionsBudget(std::size_t bytes, std::size_t tapes);

  std::size_t share() const { return share_; }
  // Whether `bytes` more fit in what the tapes keep together.
  bool has_room(std::size_t bytes) const { return used_.load(std::memory_order_relaxed) + bytes <= bytes_; }
  void add(std::size_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }
  void release(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  const std::size_t bytes_;
  const std::size_t share_;
  std::atomic<std::size_t> used_{0};
};

class KeptVersions {
 public:
  // Keeps nothing without a budget.
  explicit KeptVersions(std::shared_ptr<KeptVersionsBudget> budget);
  ~KeptVersions();
  KeptVersions(const KeptVersions&) = delete;
  KeptVersions& operator=(const KeptVersions&) = delete;

  // The version kept under `key`, now the most recently used; nullptr when
  // none is.
  const SharedVersion* find(const VersionKey& key);
  // Keeps `version` under `key` when the budget allows: a version held as
  // Json, or larger than the tape's share, is not kept. The versions let go
  // to make room go to `let_go`, for the caller to destroy once its lock is
  // released.
  void keep(const VersionKey& key, const SharedVersion& version, std::vector<SharedVersion>& let_go);

  std::size_t size() const { return versions_.size(); }
  std::size_t bytes() const { return versions_.weight(); }

 private:
  // Changes the budget's count by the change in versions_'s weight since it
  // was `before`.
  void account(std::size_t before);

  std::shared_ptr<KeptVersionsBudget> budget_;
  platform::WeightedLru<VersionKey, SharedVersion, VersionKeyHash> versions_;
};

}  // namespace tovrel::entity_store
