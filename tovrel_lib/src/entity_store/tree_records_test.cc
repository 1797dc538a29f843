#include "tovrel_lib/src/entity_store/tree_records.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/patch.h"
#include "tovrel_lib/src/entity_store/patch_record.h"
#include "testing/tape/tape_writer.h"

namespace tovrel::entity_store {
namespace {

using platform::json::Json;
using platform::json::Tree;
using testing_tape::Record;

const PathMap kPaths(PathMap::Texts{{0, "/a"},      {1, "/b"},      {2, "/c"},        {3, "/list"},
                                    {4, "/list/0"}, {5, "/list/1"}, {6, "/list/-"},   {7, "/list/0/x"},
                                    {8, "/obj"},    {9, "/obj/x"},  {10, "/obj/y/z"}, {11, ""}});

// The document the full way gives: each record decoded and applied to Json
// in turn; nullopt once one fails.
std::optional<Json> full_way(Json document, const std::vector<Record>& records) {
  for (const Record& record : records) {
    Result<Patch> patch = decode_patch_record(record.bytes(), kPaths);
    if (!patch) return std::nullopt;
    if (patch->is_whole_document()) {
      document = patch->document();
    } else if (!platform::json::apply_patch(document, patch->operation_list())) {
      return std::nullopt;
    }
  }
  return document;
}

struct Case {
  const char* name;
  const char* base;
  std::vector<Record> records;
};

// Histories in which a place that earlier records found moves or leaves the
// document before a later record names the same path again: one rebuild
// applies every record to one tree with one memo, and must end with the
// document that the full way gives, or give up where the full way fails.
TEST(TreeRecordsTest, PlacesThatMoveOrGoAreFoundAgain) {
  const std::vector<Case> cases = {
      {"a member moved into the place of a removed one",
       R"({"a":1,"b":2,"c":3})",
       {Record().replace(2, 10), Record().remove(0), Record().replace(2, 20), Record().replace(1, 30)}},
      // The first add makes room to spare, so the inserts shift in place.
      {"elements shifted by an insert at the front",
       R"({"list":[{"x":1},{"x":2}]})",
       {Record().add(6, Json{{"x", 3}}), Record().replace(7, 10), Record().add(4, Json{{"x", 0}}),
        Record().replace(7, 20), Record().replace(5, 5)}},
      {"elements shifted by an insert of a scalar at the front, then named inside",
       R"({"list":[{"x":1},{"x":2}]})",
       {Record().add(6, Json{{"x", 3}}), Record().replace(7, 10), Record().add(4, 0), Record().replace(7, 20)}},
      {"elements shifted by a remove at the front",
       R"({"list":[{"x":1},{"x":2},{"x":3}]})",
       {Record().replace(7, 10), Record().remove(4), Record().replace(7, 20)}},
      {"elements moved into larger room as the list grows",
       R"({"list":[1,2,3,4]})",
       {Record().replace(4, 10).replace(5, 11), Record().add(6, 5).add(6, 6), Record().replace(4, 20).replace(5, 21)}},
      {"members moved into larger room as the object grows",
       R"({"a":1,"b":2,"c":3,"obj":{}})",
       {Record().replace(0, 10), Record().add(8, Json{{"x", 1}}), Record().add(1, 3).replace(0, 20)}},
      {"a container replaced by another",
       R"({"obj":{"x":1,"y":{"z":1}}})",
       {Record().replace(9, 10).replace(10, 11), Record().replace(8, Json{{"y", {{"z", 2}}}, {"x", 3}}),
        Record().replace(9, 20).replace(10, 21)}},
      {"a container replaced by a scalar, then named inside",
       R"({"obj":{"x":1}})",
       {Record().replace(9, 10), Record().replace(8, 5).replace(9, 20)}},
      {"a container replaced by a scalar, then again by a container",
       R"({"obj":{"x":1}})",
       {Record().replace(9, 10), Record().add(8, 5), Record().add(8, Json{{"x", 7}}), Record().replace(9, 20)}},
      {"the whole document replaced",
       R"({"a":1,"obj":{"x":1}})",
       {Record().replace(9, 10), Record().whole(Json{{"obj", {{"w", 0}, {"x", 2}}}}), Record().replace(9, 20)}},
      {"the root replaced through the empty path",
       R"({"a":1,"obj":{"x":1}})",
       {Record().replace(9, 10), Record().replace(11, Json{{"obj", {{"x", 3}}}}), Record().replace(9, 20)}},
      {"a list replaced by a list of another length",
       R"({"list":[1,2,3]})",
       {Record().replace(5, 10), Record().replace(3, Json::array({7})), Record().replace(5, 20)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json base = Json::parse(c.base);
    Tree tree = Tree::from_json(base);
    PlaceMemo memo;
    memo.start_tree();
    bool quick = true;
    for (const Record& record : c.records) quick = quick && apply_record_to_tree(record.bytes(), kPaths, tree, memo);
    std::optional<Json> full = full_way(base, c.records);
    ASSERT_EQ(quick, full.has_value());
    if (!full) continue;
    std::string quick_text;
    tree.append_json(quick_text);
    EXPECT_EQ(quick_text, full->dump());
  }
}

// One memo serves tree after tree: a place found in one tree is never taken
// for a place of the next, though the trees may lie at the same address.
TEST(TreeRecordsTest, AMemoForgetsThePlacesOfTheTreeBefore) {
  PlaceMemo memo;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Tree tree = Tree::from_json(Json::parse(R"({"a":1,"obj":{"x":1}})"));
    memo.start_tree();
    ASSERT_TRUE(apply_record_to_tree(Record().replace(9, round).bytes(), kPaths, tree, memo));
    ASSERT_TRUE(apply_record_to_tree(Record().replace(0, round).bytes(), kPaths, tree, memo));
    std::string text;
    tree.append_json(text);
    const Json want = {{"a", round}, {"obj", {{"x", round}}}};
    EXPECT_EQ(text, want.dump());
  }
}

}  // namespace
}  // namespace tovrel::entity_store
