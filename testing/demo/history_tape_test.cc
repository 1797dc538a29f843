// The history writer is checked through the store that reads it: every
// version must come back as it was put, whatever mix of whole-document and
// patch records, checkpoints and dictionary it was written with.
#include "testing/demo/history_tape.h"

#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "testing/common/temp_folder.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace testing_demo {
namespace {

using tovrel::entity_store::MultiDatabase;

struct Versioned {
  std::uint32_t time;
  Json document;
};

// Members change, appear, vanish; one version is not an object at all; a
// member name needs JSON Pointer escaping.
const std::vector<Versioned> kHistory = {
    {100, {{"name", "Crabs"}, {"wins", 0}, {"a/b~c", 1}}},
    {200, {{"name", "Crabs"}, {"wins", 1}, {"a/b~c", 2}}},
    {300, {{"name", "Lobsters"}, {"wins", 1}, {"a/b~c", 2}, {"colors", {"red", "white"}}}},
    {400, {{"name", "Lobsters"}, {"colors", {"red"}}}},
    {500, Json::array({1, 2})},
    {600, {{"name", "Crabs again"}}},
    {700, {{"name", "Crabs again"}, {"wins", 5}}},
};

MultiDatabase load(const std::string& tapes, tovrel::entity_store::DictionaryPaths dictionaries) {
  auto store = MultiDatabase::from_folder(tapes, std::move(dictionaries), 30);
  EXPECT_TRUE(store.has_value()) << store.error().message();
  return store ? std::move(*store) : MultiDatabase();
}

TEST(HistoryTape, EveryVersionReadsBackWithAndWithoutCheckpointsAndDictionary) {
  for (HistoryOptions options : {HistoryOptions{}, HistoryOptions{.checkpoint_every = 3},
                                 HistoryOptions{.checkpoint_every = 2, .dictionary = true}}) {
    SCOPED_TRACE(testing::Message() << "checkpoint_every " << options.checkpoint_every << ", dictionary "
                                    << options.dictionary);
    testing_tools::TempFolder dir;
    std::filesystem::create_directories(dir.file("tapes"));
    std::filesystem::create_directories(dir.file("dicts"));
    HistoryTape tape(options);
    // Put out of time order: the writer sorts.
    for (auto it = kHistory.rbegin(); it != kHistory.rend(); ++it) tape.put("team-1", it->time, it->document);
    tape.put("team-2", 150, {{"name", "Other"}});
    tape.write(dir.file("tapes"), dir.file("dicts"), "team");
    EXPECT_EQ(tape.version_count(), kHistory.size() + 1);

    tovrel::entity_store::DictionaryPaths dictionaries;
    if (options.dictionary) dictionaries["team"] = dir.file("dicts/team.dict");
    MultiDatabase store = load(dir.file("tapes"), dictionaries);
    for (const Versioned& version : kHistory) {
      for (std::uint32_t at : {version.time, version.time + 50}) {
        auto entity = store.get_entity("team", "team-1", at);
        ASSERT_TRUE(entity.has_value()) << entity.error().message();
        EXPECT_TRUE(platform::json::strict_equal(entity->data, version.document))
            << "at " << at << ": " << entity->data.dump() << " != " << version.document.dump();
      }
    }
    // Before its first version an entity is the empty object.
    EXPECT_EQ(store.get_entity("team", "team-2", 149)->data, Json::object());
    EXPECT_EQ(store.get_entity("team", "team-2", 150)->data["name"], "Other");
  }
}

TEST(HistoryTape, RecordsAreCompressedWithTheDictionaryWhenAsked) {
  testing_tools::TempFolder tapes, dictionaries;
  HistoryTape tape({.dictionary = true});
  for (const Versioned& version : kHistory) tape.put("team-1", version.time, version.document);
  tape.write(tapes.path(), dictionaries.path(), "team");
  EXPECT_FALSE(std::filesystem::exists(tapes.file("team.dict")));
  // Without the dictionary the store cannot decompress the records.
  MultiDatabase store = load(tapes.path(), {});
  EXPECT_FALSE(store.get_entity("team", "team-1", 700).has_value());
  MultiDatabase with_dictionary = load(tapes.path(), {{"team", dictionaries.file("team.dict")}});
  EXPECT_TRUE(with_dictionary.get_entity("team", "team-1", 700).has_value());
}

TEST(HistoryTape, MemberPointersAreEscaped) {
  EXPECT_EQ(member_pointer("name"), "/name");
  EXPECT_EQ(member_pointer("a/b~c"), "/a~1b~0c");
  EXPECT_EQ(member_pointer(""), "/");
}

}  // namespace
}  // namespace testing_demo
