// A fixed-capacity map that forgets its least recently used entry.
//
//  - get() of a present key makes it the most recently used;
//  - put() under a present key replaces the value (and makes it most recent);
//  - put() into a full cache first evicts the least recently used entry;
//  - a capacity of 0 stores nothing, so every get() misses;
//  - the full capacity is reserved when the cache is created.
// Not thread-safe: callers guard it with their own lock.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

template <typename Key, typename Value, typename Hash = std::hash<Key>, typename Eq = std::equal_to<Key>>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity);

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return index_.size(); }

  // A pointer to the cached value (valid until the next put), or nullptr.
  Value* get(const Key& key);
  bool contains(const Key& key) const { return index_.count(key) != 0; }
  void put(Key key, Value value);
  // Removes and returns the value under key, if any.
  std::optional<Value> take(const Key& key);
};

}  // namespace platform
