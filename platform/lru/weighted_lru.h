// A map that keeps its entries in order of use and adds up their weights,
// for a cache bounded by bytes rather than by a count of entries: the owner
// gives each entry its weight and lets go of the least recently used ones
// (take_oldest()) while its budget needs room.
//
//  - get() of a present key makes it the most recently used;
//  - put() adds an entry as the most recently used; under a present key it
//    replaces the value and the weight, and hands back the old value;
//  - take_oldest() removes the least recently used entry and hands back its
//    value, so that a caller holding a lock can destroy it after releasing it.
// Not thread-safe: callers guard it with their own lock.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace platform {

template <typename Key, typename Value, typename Hash = std::hash<Key>, typename Eq = std::equal_to<Key>>
class WeightedLru {
 public:
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  // The sum of the weights of the entries held.
  std::size_t weight() const { return weight_; }

  // A pointer to the value (valid until the entry is removed), or nullptr.
  Value* get(const Key& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, found->second);
    return &found->second->value;
  }

  std::optional<Value> put(Key key, Value value, std::size_t weight) {
    auto found = index_.find(key);
    if (found != index_.end()) {
      auto entry = found->second;
      entries_.splice(entries_.begin(), entries_, entry);
      weight_ = weight_ - entry->weight + weight;
      entry->weight = weight;
      return std::optional<Value>(std::exchange(entry->value, std::move(value)));
    }
    entries_.push_front(Entry{key, std::move(value), weight});
    index_.emplace(std::move(key), entries_.begin());
    weight_ += weight;
    return std::nullopt;
  }

  // Removes the least recently used entry; nullopt when there is none.
  std::optional<Value> take_oldest() {
    if (entries_.empty()) return std::nullopt;
    Entry& oldest = entries_.back();
    index_.erase(oldest.key);
    weight_ -= oldest.weight;
    std::optional<Value> value(std::move(oldest.value));
    entries_.pop_back();
    return value;
  }

 private:
  struct Entry {
    Key key;
    Value value;
    std::size_t weight;
  };

  // Most recently used first.
  std::list<Entry> entries_;
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash, Eq> index_;
  std::size_t weight_ = 0;
};

}  // namespace platform
