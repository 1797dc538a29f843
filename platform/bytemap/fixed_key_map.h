// A read-only map from fixed-length byte keys to values, ordered
// byte-lexicographically (bytes compared as unsigned, as memcmp does), with
// exact look-up and prefix ranges.
//
// It is built once from a list of (key, value) entries and never changes
// afterwards, which lets it be one sorted array: per entry only the key bytes
// and the value, with no node or pointer overhead. Building gives the same map
// as inserting the entries one by one into a map where an insertion under a
// present key replaces its value: of several entries with equal keys the one
// that comes last in the list stays.
//
// Look-ups take keys as byte spans of any length: a key whose length is not
// KeySize is simply absent, and a prefix longer than KeySize matches nothing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace platform {

template <std::size_t KeySize, typename Value>
class FixedKeyMap {
 public:
  using Key = std::array<std::uint8_t, KeySize>;
  struct Entry {
    Key key;
    Value value;
  };

  FixedKeyMap() = default;

  // Later entries replace earlier ones with the same key.
  static FixedKeyMap build(std::vector<Entry> entries) {
    auto less = [](const Entry& a, const Entry& b) { return key_less(a.key, b.key); };
    // Entries often come already in strictly ascending order (an index
    // written in key order): then there is nothing to sort or replace.
    bool ascending = std::adjacent_find(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
                       return !less(a, b);
                     }) == entries.end();
    if (ascending) {
      entries.shrink_to_fit();
      FixedKeyMap map;
      map.entries_ = std::move(entries);
      return map;
    }
    // A stable sort keeps equal keys in list order, so the last of each run of
    // equal keys is the latest insertion.
    std::stable_sort(entries.begin(), entries.end(), less);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      bool last_of_run = i + 1 == entries.size() || entries[i + 1].key != entries[i].key;
      if (last_of_run) entries[kept++] = std::move(entries[i]);
    }
    entries.resize(kept);
    entries.shrink_to_fit();
    FixedKeyMap map;
    map.entries_ = std::move(entries);
    return map;
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // All entries in ascending key order.
  std::span<const Entry> entries() const { return entries_; }

  const Value* find(std::span<const std::uint8_t> key) const {
    if (key.size() != KeySize) return nullptr;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, [](const Entry& entry, auto wanted) {
      return compare(entry.key.data(), wanted.data(), KeySize) < 0;
    });
    if (it == entries_.end() || compare(it->key.data(), key.data(), KeySize) != 0) return nullptr;
    return &it->value;
  }

  // The entries whose keys begin with `prefix`, in ascending key order; every
  // entry for the empty prefix.
  std::span<const Entry> with_prefix(std::span<const std::uint8_t> prefix) const {
    if (prefix.size() > KeySize) return {};
    std::size_t n = prefix.size();
    auto below = [n](const Entry& entry, auto wanted) { return compare(entry.key.data(), wanted.data(), n) < 0; };
    auto above = [n](auto wanted, const Entry& entry) { return compare(wanted.data(), entry.key.data(), n) < 0; };
    auto first = std::lower_bound(entries_.begin(), entries_.end(), prefix, below);
    auto last = std::upper_bound(first, entries_.end(), prefix, above);
    return std::span<const Entry>(entries_).subspan(static_cast<std::size_t>(first - entries_.begin()),
                                                    static_cast<std::size_t>(last - first));
  }

 private:
  static int compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    return n == 0 ? 0 : std::memcmp(a, b, n);
  }

  // Whole-key order. Keys of up to 8 bytes compare as big-endian numbers,
  // which is the order memcmp gives, in a few instructions (sorting a million
  // keys calls this some twenty million times).
  static bool key_less(const Key& a, const Key& b) {
    if constexpr (KeySize <= 8) {
      return big_endian(a) < big_endian(b);
    } else {
      return compare(a.data(), b.data(), KeySize) < 0;
    }
  }
  static std::uint64_t big_endian(const Key& key) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : key) value = value << 8 | byte;
    return value;
  }

  std::vector<Entry> entries_;
};

}  // namespace platform
