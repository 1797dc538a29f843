/*
 * Checks LruCache with string keys and int values against the rules its header states: eviction,
 * refresh on get and on a replacing put, capacity zero, and reuse of a slot freed by take(). The
 * last test compares a random run of puts and gets with a vector model of recency.
 */
#include "platform/lru/lru_cache.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

using Cache = LruCache<std::string, int>;

// Gives -1 on a miss, which no stored value here equals. The lookup goes through get(), so it also
// makes the key most recent and changes later evictions.
int value_of(Cache& cache, const std::string& key) {
  int* value = cache.get(key);
  return value == nullptr ? -1 : *value;
}

TEST(LruCache, FullInsertEvictsTheLeastRecentlyUsed) {
  Cache cache(2);
  EXPECT_EQ(cache.put("a", 1), std::nullopt);
  EXPECT_EQ(cache.put("b", 2), std::nullopt);
  EXPECT_EQ(cache.put("c", 3), std::optional<int>(1));  // evicts a and hands it back
  EXPECT_FALSE(cache.contains("a"));
  EXPECT_EQ(value_of(cache, "b"), 2);
  EXPECT_EQ(value_of(cache, "c"), 3);
  EXPECT_EQ(cache.size(), 2u);
}

TEST(LruCache, HitMakesAnEntryMostRecent) {
  Cache cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  EXPECT_EQ(value_of(cache, "a"), 1);  // b is now the least recent
  cache.put("c", 3);
  EXPECT_TRUE(cache.contains("a"));
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_TRUE(cache.contains("c"));
}

TEST(LruCache, PutUnderPresentKeyReplacesAndRefreshes) {
  Cache cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  EXPECT_EQ(cache.put("a", 10), std::optional<int>(1));  // replaces, and b becomes the least recent
  EXPECT_EQ(cache.size(), 2u);
  cache.put("c", 3);
  EXPECT_EQ(value_of(cache, "a"), 10);
  EXPECT_FALSE(cache.contains("b"));
}

TEST(LruCache, CapacityZeroStoresNothing) {
  Cache cache(0);
  EXPECT_EQ(cache.put("a", 1), std::nullopt);
  EXPECT_EQ(cache.get("a"), nullptr);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(LruCache, TakeRemovesAndItsSlotIsReused) {
  Cache cache(2);
  cache.put("a", 1);
  cache.put("b", 2);
  EXPECT_EQ(cache.take("a"), 1);
  EXPECT_EQ(cache.take("a"), std::nullopt);
  cache.put("c", 3);  // fills the freed slot: nothing is evicted
  EXPECT_EQ(value_of(cache, "b"), 2);
  EXPECT_EQ(value_of(cache, "c"), 3);
  cache.put("d", 4);  // full again: b is the least recent
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_EQ(cache.size(), 2u);
}

// A longer mixed run checked against a plain model of recency.
TEST(LruCache, MatchesAReferenceModel) {
  LruCache<int, int> cache(3);
  std::vector<std::pair<int, int>> model;  // most recent at the back
  // Acts as put when given a value and as get when not: a hit moves the entry to the back, and a
  // miss with a value adds one. Returns the value held after the call, or nullopt for a miss on
  // get.
  auto model_touch = [&](int key, std::optional<int> value) -> std::optional<int> {
    for (auto it = model.begin(); it != model.end(); ++it) {
      if (it->first != key) continue;
      auto entry = *it;
      if (value) entry.second = *value;
      model.erase(it);
      model.push_back(entry);
      return entry.second;
    }
    if (!value) return std::nullopt;
    // Three is the cache's capacity, and the front of the model is the least recent entry.
    if (model.size() == 3) model.erase(model.begin());
    model.emplace_back(key, *value);
    return value;
  };
  unsigned state = 7;
  for (int step = 0; step < 2000; ++step) {
    // A linear congruential step with unsigned wraparound; seed 7 makes every run identical.
    state = state * 1103515245 + 12345;
    // Six keys for three slots, so both hits and evictions happen often.
    int key = static_cast<int>((state >> 16) % 6);
    if ((state >> 8) % 3 == 0) {
      cache.put(key, step);
      model_touch(key, step);
    } else {
      int* got = cache.get(key);
      std::optional<int> expected = model_touch(key, std::nullopt);
      ASSERT_EQ(got != nullptr, expected.has_value()) << "step " << step;
      if (got != nullptr) {
        ASSERT_EQ(*got, *expected);
      }
    }
    ASSERT_EQ(cache.size(), model.size());
  }
}

}  // namespace
}  // namespace platform
