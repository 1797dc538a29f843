/*
 * Checks that PathMap finds the right pointer for ids inside and beyond its index table, whatever
 * the insertion order. It also checks that copies look up their own pointers after the original is
 * gone.
 */
#include "tovrel_lib/src/entity_store/path_map.h"

#include <memory>

#include <gtest/gtest.h>

namespace tovrel::entity_store {
namespace {

std::string text_of(const PathMap& map, std::uint16_t id) {
  const PathMap::Pointer* pointer = map.find(id);
  return pointer == nullptr ? "(none)" : pointer->text();
}

TEST(PathMap, FindsEveryIdWhateverItsSizeOrInsertionOrder) {
  PathMap map;
  // Large ids first, so that the index table later grows over them.
  map.insert_or_assign(40, "/forty");
  map.insert_or_assign(0xffff, "/last");
  for (std::uint16_t id = 0; id < 30; ++id) map.insert_or_assign(id, "/p" + std::to_string(id));
  map.insert_or_assign(3, "/three");  // replaces

  // The 30 small ids plus 40 and 0xffff make 32; replacing id 3 adds none.
  EXPECT_EQ(map.size(), 32u);
  EXPECT_EQ(text_of(map, 0), "/p0");
  EXPECT_EQ(text_of(map, 3), "/three");
  EXPECT_EQ(text_of(map, 29), "/p29");
  EXPECT_EQ(text_of(map, 40), "/forty");
  EXPECT_EQ(text_of(map, 0xffff), "/last");
  // Each absent id sits next to a present one, or far beyond the table, where lookup falls back to
  // hashing.
  for (std::uint16_t absent : {30, 39, 41, 1000, 0xfffe}) EXPECT_EQ(text_of(map, absent), "(none)") << absent;
  EXPECT_EQ(map.find(3)->tokens()[0].name, "three");
}

TEST(PathMap, CopiesLookUpTheirOwnPointers) {
  auto original = std::make_unique<PathMap>(PathMap::Texts{{0, "/a"}, {1, "/b"}, {500, "/far"}});
  PathMap copy = *original;
  PathMap assigned;
  assigned = *original;
  // Destroying the original frees its nodes, so any copy still reading addresses from it would
  // fail the checks below.
  original.reset();
  for (const PathMap* map : {&copy, &assigned}) {
    EXPECT_EQ(text_of(*map, 1), "/b");
    // 500 is beyond the 3 * 2 + 16 = 22 slots, so it is found through the copy's own hash map.
    EXPECT_EQ(text_of(*map, 500), "/far");
    EXPECT_EQ(text_of(*map, 2), "(none)");
  }
  EXPECT_TRUE(copy == (PathMap::Texts{{0, "/a"}, {1, "/b"}, {500, "/far"}}));
  // One differing text, then one missing entry, each breaks equality.
  EXPECT_FALSE(copy == (PathMap::Texts{{0, "/a"}, {1, "/b"}, {500, "/near"}}));
  EXPECT_FALSE(copy == (PathMap::Texts{{0, "/a"}, {1, "/b"}}));
}

}  // namespace
}  // namespace tovrel::entity_store
