#include "tovrel_lib/src/entity_store/kept_versions.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tovrel_lib/src/entity_store/entity_data.h"

namespace tovrel::entity_store {
namespace {

using platform::json::Json;

// A version held as a tree, as the quick rebuild makes them; every one has
// the same footprint.
SharedVersion tree_version() {
  platform::json::Tree tree = platform::json::Tree::from_json(Json{{"name", "Crabs"}, {"wins", 3}});
  EntityVersion fields;
  fields.entity_id = "t";
  return SharedVersion(std::move(fields), std::move(tree));
}

const std::size_t kWeight = *tree_version().tree_footprint();

// Entities to key versions by; only their addresses matter.
EntityData entities[8];
VersionKey key(std::size_t entity) { return VersionKey{&entities[entity], 1}; }

TEST(KeptVersions, TheLeastRecentlyUsedGoFirstAndTooLargeOrJsonVersionsAreNotKept) {
  auto budget = std::make_shared<KeptVersionsBudget>(3 * kWeight, 1);
  KeptVersions kept(budget);
  std::vector<SharedVersion> let_go;
  std::vector<SharedVersion> versions;
  for (std::size_t i = 0; i < 3; ++i) {
    versions.push_back(tree_version());
    kept.keep(key(i), versions.back(), let_go);
  }
  EXPECT_TRUE(let_go.empty());
  ASSERT_NE(kept.find(key(0)), nullptr);  // 1 is now the least recently used
  EXPECT_TRUE(kept.find(key(0))->same_as(versions[0]));
  kept.keep(key(3), tree_version(), let_go);
  ASSERT_EQ(let_go.size(), 1u);
  EXPECT_TRUE(let_go[0].same_as(versions[1]));
  EXPECT_EQ(kept.find(key(1)), nullptr);
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(budget->used(), 3 * kWeight);

  let_go.clear();
  KeptVersions small(std::make_shared<KeptVersionsBudget>(kWeight - 1, 1));
  small.keep(key(0), tree_version(), let_go);
  small.keep(key(1), SharedVersion(EntityVersion{}), let_go);
  EXPECT_EQ(small.size(), 0u);
  EXPECT_TRUE(let_go.empty());

  KeptVersions none(nullptr);
  none.keep(key(0), tree_version(), let_go);
  EXPECT_EQ(none.find(key(0)), nullptr);
}

// Two tapes share a budget of four versions, two each: one that keeps more
// while the budget has room gives it up again once the other needs its
// share, and each ends with its share.
TEST(KeptVersions, EachTapeKeepsItsShareOfTheBudget) {
  auto budget = std::make_shared<KeptVersionsBudget>(4 * kWeight, 2);
  std::vector<SharedVersion> let_go;
  {
    KeptVersions first(budget);
    KeptVersions second(budget);
    for (std::size_t i = 0; i < 4; ++i) first.keep(key(i), tree_version(), let_go);
    EXPECT_EQ(first.size(), 4u);
    EXPECT_TRUE(let_go.empty());

    // Within its share a tape keeps versions even when the budget is spent.
    second.keep(key(4), tree_version(), let_go);
    second.keep(key(5), tree_version(), let_go);
    EXPECT_EQ(second.size(), 2u);
    second.keep(key(6), tree_version(), let_go);
    EXPECT_EQ(second.size(), 2u);
    EXPECT_EQ(let_go.size(), 1u);

    // Beyond its share, with the budget spent, a tape makes room from its own.
    first.keep(key(7), tree_version(), let_go);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_NE(first.find(key(7)), nullptr);
    EXPECT_NE(first.find(key(3)), nullptr);
    EXPECT_EQ(budget->used(), 4 * kWeight);
  }
  EXPECT_EQ(budget->used(), 0u);
}

}  // namespace
}  // namespace tovrel::entity_store
