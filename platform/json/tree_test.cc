#include "platform/json/tree.h"

#include "platform/json/patch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace platform::json {
namespace {

// The same value at every place, with the same kind of number (signed,
// unsigned or real) at every place: what strict_equal() leaves open.
void expect_same(const Json& got, const Json& want, const std::string& where = "") {
  ASSERT_EQ(got.type(), want.type()) << where;
  if (got.is_object()) {
    ASSERT_EQ(got.size(), want.size()) << where;
    auto g = got.begin();
    for (auto w = want.begin(); w != want.end(); ++w, ++g) {
      ASSERT_EQ(g.key(), w.key()) << where;
      expect_same(g.value(), w.value(), where + "/" + w.key());
    }
  } else if (got.is_array()) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (std::size_t i = 0; i < want.size(); ++i) expect_same(got[i], want[i], where + "/" + std::to_string(i));
  } else {
    EXPECT_EQ(got, want) << where;
  }
}

void expect_written_as(const Tree& tree, const Json& want) {
  std::string text;
  tree.append_json(text);
  EXPECT_EQ(text, to_json_text(want));
  EXPECT_EQ(tree.json_size(), json_text_size(want)) << text;
  expect_same(tree.to_json(), want);
}

// Every kind of value, nested, with texts that need escaping and numbers at
// the edges of their kinds: the tree writes the text write_json() writes,
// counts its size as json_text_size() does, and gives the value back with
// its number kinds.
TEST(TreeTest, HoldsAndWritesEveryValueAsJsonDoes) {
  std::vector<Json> values = {
      Json(),
      Json(true),
      Json(false),
      Json(std::int64_t{-1}),
      Json(std::numeric_limits<std::int64_t>::min()),
      Json(std::uint64_t{0}),
      Json(std::numeric_limits<std::uint64_t>::max()),
      Json(0.1),
      Json(-0.0),
      Json(1e20),
      Json(1.5e-7),
      Json(""),
      Json("quote \" backslash \\ newline \n tab \t control \x01 del \x7f caf\xc3\xa9"),
      Json::array(),
      Json::object(),
      Json::parse(R"({"b":1,"a":[1,-2,2.5,"x",null,true,{"":{}}],"c":{"d":[[],[[]]],"e":"f"}})"),
  };
  // Members keep their order, whatever it is.
  Json ordered = Json::object();
  for (const char* key : {"zeta", "alpha", "mid", ""}) ordered[key] = key;
  values.push_back(ordered);
  // A document larger than the first block of storage.
  Json large = Json::object();
  for (int i = 0; i < 300; ++i) large["member " + std::to_string(i)] = Json::array({i, std::string(i % 40, 'x')});
  values.push_back(large);

  for (const Json& value : values) {
    SCOPED_TRACE(to_json_text(value).substr(0, 80));
    expect_written_as(Tree::from_json(value), value);
  }
}

// Members appended and elements inserted past the room the tree first gave
// them, at the start, middle and end, and a replaced value in place.
TEST(TreeTest, GrowsObjectsAndArraysInPlace) {
  Tree tree = Tree::from_json(Json::parse(R"({"a":1,"list":[10,20]})"));
  Json want = Json::parse(R"({"a":1,"list":[10,20]})");

  Tree::Node* list = Tree::find_member(tree.root(), "list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Tree::find_member(tree.root(), "missing"), nullptr);
  EXPECT_EQ(Tree::find_member(tree.root(), "lis"), nullptr);
  for (std::int64_t i = 0; i < 20; ++i) {
    Tree::set_signed(tree.insert_element(*list, list->size), -i);
    want["list"].push_back(-i);
  }
  Tree::set_signed(tree.insert_element(*list, 0), 7);
  want["list"].insert(want["list"].begin(), 7);
  tree.set_string(tree.insert_element(*list, 3), "middle");
  want["list"].insert(want["list"].begin() + 3, "middle");

  for (int i = 0; i < 12; ++i) {
    std::string key = "k" + std::to_string(i);
    Tree::set_unsigned(tree.append_member(tree.root(), key), static_cast<std::uint64_t>(i));
    want[key] = static_cast<std::uint64_t>(i);
  }
  Tree::set_real(*Tree::find_member(tree.root(), "a"), 2.5);
  want["a"] = 2.5;
  Tree::Member* object = tree.set_object(tree.append_member(tree.root(), "o"), 1);
  tree.set_key(object[0], "inner");
  Tree::set_boolean(object[0].value, false);
  want["o"] = {{"inner", false}};

  expect_written_as(tree, want);
}

// Adds, replaces and removes, at every kind of place and with every kind of
// failure, succeed or fail on a tree exactly as apply_patch() does on the
// same document as Json, and leave the same document.
TEST(TreeTest, PatchPlacesAreThoseOfApplyPatch) {
  const Json start = Json::parse(R"({"a":1,"b":{"c":[1,2,3],"d":{}},"e":[],"f":"x","g":null})");
  using Op = PatchOperation::Op;
  struct Case {
    Op op;
    const char* path;
  };
  const Case cases[] = {
      {Op::Add, ""},       {Op::Add, "/a"},        {Op::Add, "/new"},     {Op::Add, "/b/c/0"},
      {Op::Add, "/b/c/3"}, {Op::Add, "/b/c/4"},    {Op::Add, "/b/c/-"},   {Op::Add, "/b/c/01"},
      {Op::Add, "/b/d/x"}, {Op::Add, "/e/-"},      {Op::Add, "/e/0"},     {Op::Add, "/f/x"},
      {Op::Add, "/x/y"},   {Op::Add, "a"},         {Op::Add, "/b/c/-/x"}, {Op::Add, "/~1"},
      {Op::Replace, ""},   {Op::Replace, "/a"},    {Op::Replace, "/new"}, {Op::Replace, "/b/c/2"},
      {Op::Replace, "/b/c/3"}, {Op::Replace, "/b/c/-"}, {Op::Replace, "/g"}, {Op::Replace, "/b/d"},
      {Op::Remove, ""},    {Op::Remove, "/a"},     {Op::Remove, "/b"},    {Op::Remove, "/g"},
      {Op::Remove, "/b/c/0"}, {Op::Remove, "/b/c/2"}, {Op::Remove, "/b/c/3"}, {Op::Remove, "/b/c/-"},
      {Op::Remove, "/missing"}, {Op::Remove, "/e/0"}, {Op::Remove, "/f/0"},
  };
  const Json value = Json::parse(R"({"v":[true,-1]})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Json document = start;
    PatchOperation operation;
    operation.op = c.op;
    operation.path = c.path;
    if (c.op != Op::Remove) operation.value = value;
    const bool applied = apply_operation(document, operation).has_value();

    Tree tree = Tree::from_json(start);
    const Pointer path(c.path);
    bool tree_applied = false;
    if (c.op == Op::Remove) {
      tree_applied = tree.remove(path);
    } else if (Tree::Node* place = c.op == Op::Add ? tree.add_place(path) : tree.resolve(path)) {
      tree.set_value(*place, value);
      tree_applied = true;
    }
    ASSERT_EQ(tree_applied, applied);
    if (applied) expect_written_as(tree, document);
  }
}

// A value replaced a thousand times leaves a thousand values in storage; the
// compact copy is the same document in storage of its own size.
TEST(TreeTest, ACompactCopyKeepsOnlyWhatTheDocumentUses) {
  Tree tree = Tree::from_json(Json::parse(R"({"a":{"b":[1,"x"]},"big":""})"));
  const std::string large(4000, 'v');
  for (int i = 0; i < 1000; ++i) tree.set_string(*Tree::find_member(tree.root(), "big"), large + std::to_string(i));
  Json want = Json::parse(R"({"a":{"b":[1,"x"]}})");
  want["big"] = large + "999";
  expect_written_as(tree, want);
  EXPECT_GT(tree.storage_size(), 4000u * 1000u);

  const Tree copy = tree.compact_copy();
  expect_written_as(copy, want);
  EXPECT_LT(copy.storage_size(), large.size() + 512u);
}

// Callers keep places while the layout count stays: it must change with
// every call that may move a node or drop it from the document, and only
// then, or places found once would be looked for again every time.
TEST(TreeTest, TheLayoutChangesWhenANodeMayHaveMovedOrGone) {
  struct Case {
    const char* name;
    void (*change)(Tree&);
    bool moves;
  };
  const std::vector<Case> cases = {
      {"a scalar set", [](Tree& tree) { Tree::set_signed(*tree.resolve(Pointer("/n")), 5); }, false},
      {"a text set", [](Tree& tree) { tree.set_string(*tree.resolve(Pointer("/n")), "t"); }, false},
      {"an element added in room to spare", [](Tree& tree) { tree.insert_element(*tree.resolve(Pointer("/list")), 2); }, false},
      {"a member added in room to spare", [](Tree& tree) { tree.append_member(*tree.resolve(Pointer("/obj")), "y"); }, false},
      {"an element inserted before others", [](Tree& tree) { tree.insert_element(*tree.resolve(Pointer("/list")), 0); }, true},
      {"an element removed", [](Tree& tree) { tree.remove(Pointer("/list/1")); }, true},
      {"a member removed", [](Tree& tree) { tree.remove(Pointer("/obj/x")); }, true},
      {"an object set", [](Tree& tree) { tree.set_object(*tree.resolve(Pointer("/obj")), 1); }, true},
      {"an array set", [](Tree& tree) { tree.set_array(*tree.resolve(Pointer("/obj")), 1); }, true},
      // Filling the room to spare changes nothing; the growth after it does.
      {"an array grown into new room",
       [](Tree& tree) {
         Tree::Node& elements = *tree.resolve(Pointer("/list"));
         const std::uint32_t room = elements.capacity;
         while (elements.capacity == room) tree.insert_element(elements, elements.size);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree = Tree::from_json(Json::parse(R"({"n":1,"list":[1,2],"obj":{"x":1}})"));
    // Room to spare in the list and the object.
    tree.insert_element(*tree.resolve(Pointer("/list")), 2);
    tree.remove(Pointer("/list/2"));
    tree.append_member(*tree.resolve(Pointer("/obj")), "w");
    tree.remove(Pointer("/obj/w"));
    const std::uint64_t before = tree.layout();
    c.change(tree);
    EXPECT_EQ(tree.layout() != before, c.moves);
  }
}

}  // namespace
}  // namespace platform::json
