// A fixed-capacity map that forgets its least recently used entry.
//
//  - get() of a present key makes it the most recently used;
//  - put() under a present key replaces the value (and makes it most recent);
//  - put() into a full cache first evicts the least recently used entry;
//  - put() hands back the value it displaced (the replaced or evicted one),
//    so that a caller holding a lock can destroy it after releasing it;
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
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {
    nodes_.reserve(capacity);
    index_.reserve(capacity);
  }

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return index_.size(); }

  // A pointer to the cached value (valid until the next put), or nullptr.
  Value* get(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    touch(it->second);
    return &nodes_[it->second].value;
  }

  bool contains(const Key& key) const { return index_.count(key) != 0; }

  // Returns the value the put displaced: the one under the same key, or the
  // least recently used one evicted to make room; nullopt when none was.
  std::optional<Value> put(Key key, Value value) {
    if (capacity_ == 0) return std::nullopt;
    auto it = index_.find(key);
    if (it != index_.end()) {
      std::optional<Value> displaced(std::exchange(nodes_[it->second].value, std::move(value)));
      touch(it->second);
      return displaced;
    }
    std::size_t slot;
    std::optional<Value> displaced;
    if (free_ != kNone) {
      // A slot left by take().
      slot = free_;
      free_ = nodes_[slot].next;
      nodes_[slot].key = key;
      nodes_[slot].value = std::move(value);
    } else if (nodes_.size() < capacity_) {
      slot = nodes_.size();
      nodes_.push_back(Node{key, std::move(value), kNone, kNone});
    } else {
      // Full: the least recently used entry gives up its slot.
      slot = tail_;
      unlink(slot);
      index_.erase(nodes_[slot].key);
      nodes_[slot].key = key;
      displaced.emplace(std::exchange(nodes_[slot].value, std::move(value)));
    }
    link_front(slot);
    index_.emplace(std::move(key), slot);
    return displaced;
  }

  // Removes and returns the value under key, if any.
  std::optional<Value> take(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    std::size_t slot = it->second;
    index_.erase(it);
    unlink(slot);
    std::optional<Value> value(std::move(nodes_[slot].value));
    nodes_[slot].next = free_;
    free_ = slot;
    return value;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Entries live in one vector and form a doubly linked list by index, most
  // recently used at head_, least recently used at tail_. Slots freed by
  // take() are chained through `next` from free_.
  struct Node {
    Key key;
    Value value;
    std::size_t prev;
    std::size_t next;
  };

  void unlink(std::size_t slot) {
    Node& node = nodes_[slot];
    if (node.prev != kNone) nodes_[node.prev].next = node.next; else head_ = node.next;
    if (node.next != kNone) nodes_[node.next].prev = node.prev; else tail_ = node.prev;
    node.prev = node.next = kNone;
  }

  void link_front(std::size_t slot) {
    Node& node = nodes_[slot];
    node.prev = kNone;
    node.next = head_;
    if (head_ != kNone) nodes_[head_].prev = slot;
    head_ = slot;
    if (tail_ == kNone) tail_ = slot;
  }

  void touch(std::size_t slot) {
    if (slot == head_) return;
    unlink(slot);
    link_front(slot);
  }

  std::size_t capacity_;
  std::vector<Node> nodes_;
  std::unordered_map<Key, std::size_t, Hash, Eq> index_;
  std::size_t head_ = kNone;
  std::size_t tail_ = kNone;
  std::size_t free_ = kNone;
};

}  // namespace platform
