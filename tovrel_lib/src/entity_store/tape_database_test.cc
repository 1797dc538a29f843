#include "tovrel_lib/src/entity_store/tape_database.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/io/file.h"
#include "testing/common/compress.h"
#include "testing/common/temp_folder.h"
#include "testing/tape/tape_writer.h"

namespace tovrel::entity_store {
namespace {

using platform::json::Json;
using platform::time::UtcDateTime;
using testing_tape::Bytes;
using testing_tape::Record;
using testing_tape::TapeWriter;

constexpr std::uint32_t kForever = 4294967295u;

class TapeDatabaseTest : public testing::Test {
 protected:
  // Writes the tape and opens it; with a dictionary when the tape has one.
  TapeDatabase open(const TapeWriter& tape, std::size_t cache_capacity = 30,
                    std::shared_ptr<KeptVersionsBudget> kept_budget = nullptr) {
    paths_ = tape.write(dir_, "team");
    std::shared_ptr<const platform::zstd::Dictionary> dictionary;
    if (!tape.dictionary().empty()) dictionary = platform::zstd::Dictionary::prepare(tape.dictionary()).value();
    Result<TapeDatabase> db =
        TapeDatabase::open(paths_.header, paths_.data, dictionary, cache_capacity, std::move(kept_budget));
    if (!db.has_value()) {
      ADD_FAILURE() << db.error().message();
      std::abort();
    }
    return std::move(db).value();
  }

  // Overwrites the data file in place (the open TapeDatabase reads the same
  // file), so that any later read of a record fails.
  void spoil_data_file() {
    std::uint64_t size = platform::ReadOnlyFile::open(paths_.data).value().size().value();
    testing_tools::write_file(paths_.data, Bytes(size, 0xee));
  }

  testing_tools::TempFolder folder_{"tape"};
  std::string dir_ = folder_.path();
  testing_tape::TapePaths paths_;
};

UtcDateTime at_second(std::int64_t seconds) { return UtcDateTime::from_unix_seconds(seconds); }

template <typename T>
TovrelError::Kind error_kind(const Result<T>& result) {
  EXPECT_FALSE(result.has_value());
  return result.has_value() ? TovrelError::Kind::HttpClientError : result.error().kind();
}

// Rows at 100 and 200: before, on and between versions.
TEST_F(TapeDatabaseTest, EntityAtATimeIsTheVersionInForceThen) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/name"}, {1, "/wins"}});
  team.base = Json{{"name", "none"}};
  tape.version(team, 100, Record().whole(Json{{"name", "Crabs"}, {"wins", 0}, {"city", "B"}}));
  tape.version(team, 200, Record().replace(1, 3).remove(0));
  TapeDatabase db = open(tape);

  struct Case {
    std::uint32_t at;
    std::int64_t valid_from;
    std::string data;
  };
  const Case cases[] = {
      {0, 0, R"({"name":"none"})"},
      {99, 0, R"({"name":"none"})"},
      {100, 100, R"({"name":"Crabs","wins":0,"city":"B"})"},
      {150, 100, R"({"name":"Crabs","wins":0,"city":"B"})"},
      // remove moves the last member into the removed member's place
      {200, 200, R"({"city":"B","wins":3})"},
      {kForever, 200, R"({"city":"B","wins":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    Result<EntityVersion> entity = db.get_entity("t", c.at);
    ASSERT_TRUE(entity.has_value()) << entity.error().message();
    EXPECT_EQ(entity->entity_id, "t");
    EXPECT_EQ(entity->hash, "");
    EXPECT_FALSE(entity->valid_to.has_value());
    EXPECT_EQ(entity->valid_from, at_second(c.valid_from));
    EXPECT_EQ(platform::json::to_json_text(entity->data), c.data);
  }
}

TEST_F(TapeDatabaseTest, EntityWithoutRowsIsItsBaseAtAnyTime) {
  TapeWriter tape;
  tape.entity("plain");
  tape.entity("based").base = Json::array({1});
  TapeDatabase db = open(tape);
  for (std::uint32_t at : {0u, 12345u, kForever}) {
    EXPECT_EQ(db.get_entity("plain", at)->data, Json::object());
    EXPECT_EQ(db.get_entity("based", at)->data, Json::array({1}));
    EXPECT_EQ(db.get_entity("based", at)->valid_from, at_second(0));
  }
}

TEST_F(TapeDatabaseTest, RowsSharingATimeAreAllApplied) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/a"}, {1, "/b"}});
  tape.version(team, 50, Record().add(0, 1));
  tape.version(team, 50, Record().add(1, 2));
  tape.version(team, 50, Record().replace(0, 3));
  TapeDatabase db = open(tape);
  Result<EntityVersion> entity = db.get_entity("t", 50);
  ASSERT_TRUE(entity.has_value()) << entity.error().message();
  EXPECT_EQ(entity->data, (Json{{"a", 3}, {"b", 2}}));
  EXPECT_EQ(entity->valid_from, at_second(50));
}

TEST_F(TapeDatabaseTest, UnknownIdIsEntityNotFound) {
  TapeWriter tape;
  tape.entity("t");
  TapeDatabase db = open(tape);
  EXPECT_EQ(error_kind(db.get_entity("T", 0)), TovrelError::Kind::EntityNotFound);
  EXPECT_EQ(error_kind(db.get_entity_versions("x", kForever, 0)), TovrelError::Kind::EntityNotFound);
  EXPECT_EQ(error_kind(db.get_entity_data("x", kForever, false)), TovrelError::Kind::EntityNotFound);
}

// A tape with checkpoints every 3 rows, whose rows 1 and 2 cannot be read:
// a rebuild from the checkpoint never touches them.
TEST_F(TapeDatabaseTest, ReconstructionStartsAtTheLastCheckpoint) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/n"}});
  team.checkpoint_every = 3;
  tape.version(team, 10, Record().whole(Json{{"n", 0}}));
  tape.version(team, 20, Record().replace(0, 1)).end += 1000000;  // past the end of the file
  tape.version(team, 30, Record().raw({9, 9, 9}));
  tape.version(team, 40, Record().whole(Json{{"n", 3}}));
  tape.version(team, 50, Record().replace(0, 4));
  TapeDatabase db = open(tape);

  Result<std::vector<TimedPatch>> rows = db.get_entity_data("t", 50, true);
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].time, 40u);
  EXPECT_TRUE((*rows)[0].patch.is_whole_document());
  EXPECT_EQ((*rows)[1].time, 50u);

  EXPECT_EQ(db.get_entity("t", 45)->data, (Json{{"n", 3}}));
  EXPECT_EQ(db.get_entity("t", 50)->data, (Json{{"n", 4}}));
  EXPECT_EQ(db.get_entity("t", 10)->data, (Json{{"n", 0}}));
  // From the first row the bad rows are read and fail.
  EXPECT_EQ(error_kind(db.get_entity_data("t", 50, false)), TovrelError::Kind::IOError);
  EXPECT_EQ(error_kind(db.get_entity("t", 20)), TovrelError::Kind::IOError);
}

// A checkpoint row that holds a patch instead of a whole document (a tape
// that breaks its own spacing) patches the base: the version is the same
// whether or not the version before it is cached.
TEST_F(TapeDatabaseTest, ABrokenCheckpointRowPatchesTheBaseWhateverIsCached) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/n"}, {1, "/m"}});
  team.checkpoint_every = 2;
  team.base = Json{{"b", true}};
  tape.version(team, 10, Record().whole(Json{{"n", 0}}));
  tape.version(team, 20, Record().replace(0, 1));
  tape.version(team, 30, Record().add(1, 5));  // row 2: should have been whole
  const Json from_base{{"b", true}, {"m", 5}};

  TapeDatabase cold = open(tape);
  EXPECT_EQ(cold.get_entity("t", 30)->data, from_base);
  TapeDatabase warm = open(tape);
  ASSERT_EQ(warm.get_entity("t", 20)->data, (Json{{"n", 1}}));  // now cached
  EXPECT_EQ(warm.get_entity("t", 30)->data, from_base);
}

TEST_F(TapeDatabaseTest, CheckpointSpacingOfZeroMeansNoCheckpoints) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/n"}});
  team.checkpoint_every = 0;
  tape.version(team, 10, Record().add(0, 1));
  tape.version(team, 20, Record().replace(0, 2));
  tape.version(team, 30, Record().replace(0, 3));
  TapeDatabase db = open(tape);
  Result<std::vector<TimedPatch>> rows = db.get_entity_data("t", 30, true);
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  EXPECT_EQ(rows->size(), 3u);
  EXPECT_EQ(db.get_entity("t", 30)->data, (Json{{"n", 3}}));
  EXPECT_EQ(db.get_entity("t", 30)->data, (Json{{"n", 3}}));
}

TEST_F(TapeDatabaseTest, RepeatedRequestIsServedFromTheCacheExceptTheFirstVersion) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/n"}});
  tape.version(team, 100, Record().add(0, 1));
  tape.version(team, 200, Record().replace(0, 2));
  TapeDatabase db = open(tape);
  ASSERT_TRUE(db.get_entity("t", 100).has_value());
  ASSERT_TRUE(db.get_entity("t", 200).has_value());
  spoil_data_file();

  Result<EntityVersion> cached = db.get_entity("t", 250);  // version index 1 again
  ASSERT_TRUE(cached.has_value()) << cached.error().message();
  EXPECT_EQ(cached->data, (Json{{"n", 2}}));
  EXPECT_EQ(cached->valid_from, at_second(200));
  EXPECT_EQ(error_kind(db.get_entity("t", 100)), TovrelError::Kind::IOError);
}

// Readers share a cached version (a page hands out the cache's own, not a
// copy); it must stay whole for a reader that still holds it after the cache
// has dropped it.
TEST_F(TapeDatabaseTest, CachedVersionsAreSharedAndOutliveTheirEviction) {
  TapeWriter tape;
  for (const char* id : {"a", "b"}) {
    auto& team = tape.entity(id, {{0, "/n"}});
    tape.version(team, 100, Record().add(0, id));
    tape.version(team, 200, Record().replace(0, std::string(id) + " again"));
  }
  TapeDatabase db = open(tape, 1);

  Result<ReadRecord> first = db.read_entity("a", 200);
  Result<ReadRecord> second = db.read_entity("a", 200);
  ASSERT_TRUE(first.has_value() && second.has_value());
  ASSERT_TRUE(std::holds_alternative<SharedVersion>(*first));
  SharedVersion held = std::get<SharedVersion>(*first);
  EXPECT_TRUE(held.same_as(std::get<SharedVersion>(*second)));
  InternalPaging paging{{"a"}, {}, EntitiesPaging{200}};
  Result<std::vector<SharedVersion>> page = db.fetch_page(paging, 1);
  ASSERT_TRUE(page.has_value() && page->size() == 1);
  EXPECT_TRUE(page->front().same_as(held));

  ASSERT_TRUE(db.read_entity("b", 200).has_value());  // evicts a's version
  EXPECT_EQ(held->data, (Json{{"n", "a again"}}));
  // The evicted version is handed back once, for the caller to drop after
  // its lock is released.
  std::vector<SharedVersion> displaced;
  db.take_displaced(displaced);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_TRUE(displaced.front().same_as(held));
  displaced.clear();
  db.take_displaced(displaced);
  EXPECT_TRUE(displaced.empty());
  EntityVersion copy = to_record(*first);
  EXPECT_EQ(copy.data, (Json{{"n", "a again"}}));
  EXPECT_EQ(copy.valid_from, at_second(200));
  EXPECT_FALSE(std::get<SharedVersion>(*db.read_entity("a", 200)).same_as(held));  // rebuilt

  // The first version is not cached: each read owns its record.
  Result<ReadRecord> base = db.read_entity("a", 100);
  ASSERT_TRUE(base.has_value());
  ASSERT_TRUE(std::holds_alternative<EntityVersion>(*base));
  EXPECT_EQ(to_record(std::move(*base)).data, (Json{{"n", "a"}}));
}

// A capacity of 0 asks for every version to be rebuilt: nothing is kept
// behind the cache either.
TEST_F(TapeDatabaseTest, CacheOfCapacityZeroRebuildsEveryTime) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/n"}});
  tape.version(team, 100, Record().add(0, 1));
  tape.version(team, 200, Record().replace(0, 2));
  TapeDatabase db = open(tape, 0, std::make_shared<KeptVersionsBudget>(1 << 20, 1));
  ASSERT_TRUE(db.get_entity("t", 200).has_value());
  spoil_data_file();
  EXPECT_EQ(error_kind(db.get_entity("t", 200)), TovrelError::Kind::IOError);
}

// A sweep over more entities than the cache holds finds each version kept
// behind the cache: the very version rebuilt before, with no record read.
TEST_F(TapeDatabaseTest, VersionsTheCacheLetGoAreKeptBehindIt) {
  TapeWriter tape;
  const std::vector<std::string> ids = {"a", "b", "c"};
  for (const std::string& id : ids) {
    auto& team = tape.entity(id, {{0, "/n"}});
    tape.version(team, 100, Record().add(0, id));
    tape.version(team, 200, Record().replace(0, id + " again"));
  }
  auto budget = std::make_shared<KeptVersionsBudget>(1 << 20, 1);
  TapeDatabase db = open(tape, 1, budget);
  std::vector<SharedVersion> first;
  for (const std::string& id : ids) first.push_back(std::get<SharedVersion>(db.read_entity(id, 200).value()));
  EXPECT_GT(budget->used(), 0u);
  spoil_data_file();

  for (int sweep = 0; sweep < 2; ++sweep) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      Result<ReadRecord> again = db.read_entity(ids[i], 200);
      ASSERT_TRUE(again.has_value()) << again.error().message();
      EXPECT_TRUE(std::get<SharedVersion>(*again).same_as(first[i]));
    }
  }
  InternalPaging paging{{"a", "b", "c"}, {}, EntitiesPaging{250}};
  Result<std::vector<SharedVersion>> page = db.fetch_page(paging, 3);
  ASSERT_TRUE(page.has_value() && page->size() == 3);
  EXPECT_TRUE(page->front().same_as(first[2]));
  // The first version is a single record and is never kept.
  EXPECT_EQ(error_kind(db.get_entity("a", 100)), TovrelError::Kind::IOError);
}

TEST_F(TapeDatabaseTest, VersionsAreEveryRowAfterAfterUpToBefore) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/n"}});
  tape.version(team, 0, Record().add(0, 0));
  tape.version(team, 10, Record().replace(0, 1));
  tape.version(team, 20, Record().replace(0, 2));
  tape.version(team, 30, Record().replace(0, 3));
  TapeDatabase db = open(tape);

  auto times_and_values = [&](std::uint32_t before, std::uint32_t after) {
    std::vector<std::pair<std::int64_t, int>> out;
    Result<std::vector<EntityVersion>> versions = db.get_entity_versions("t", before, after);
    EXPECT_TRUE(versions.has_value()) << versions.error().message();
    if (!versions.has_value()) return out;
    for (const auto& v : *versions) out.emplace_back(v.valid_from.seconds, v.data["n"].get<int>());
    return out;
  };
  using Pairs = std::vector<std::pair<std::int64_t, int>>;
  EXPECT_EQ(times_and_values(kForever, 0), (Pairs{{10, 1}, {20, 2}, {30, 3}}));
  EXPECT_EQ(times_and_values(20, 5), (Pairs{{10, 1}, {20, 2}}));
  EXPECT_EQ(times_and_values(29, 10), (Pairs{{20, 2}}));
  EXPECT_EQ(times_and_values(10, 20), Pairs{});
  EXPECT_EQ(db.get_entity_versions("t", kForever, 0)->front().entity_id, "t");
}

TEST_F(TapeDatabaseTest, EntitiesInListOrderAndOneUnknownIdFailsTheWhole) {
  TapeWriter tape;
  for (const char* id : {"a", "b", "c"}) tape.entity(id).base = Json{{"id", id}};
  TapeDatabase db = open(tape);

  Result<std::vector<EntityVersion>> listed = db.get_entities({"c", "a"}, 0);
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].entity_id, "c");
  EXPECT_EQ((*listed)[1].data, (Json{{"id", "a"}}));
  EXPECT_EQ(error_kind(db.get_entities({"a", "zz", "b"}, 0)), TovrelError::Kind::EntityNotFound);

  Result<std::vector<EntityVersion>> all = db.all_entities(0);
  ASSERT_TRUE(all.has_value());
  std::vector<std::string> ids;
  for (const auto& entity : *all) ids.push_back(entity.entity_id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

std::vector<std::string> ids_of(const Result<std::vector<SharedVersion>>& page) {
  EXPECT_TRUE(page.has_value()) << page.error().message();
  std::vector<std::string> ids;
  if (page.has_value()) {
    for (const auto& entity : *page)
      ids.push_back(entity->entity_id + "@" + std::to_string(entity->valid_from.seconds));
  }
  return ids;
}

using Ids = std::vector<std::string>;

TEST_F(TapeDatabaseTest, PagesOfEntitiesTakeIdsFromTheBack) {
  TapeWriter tape;
  for (const char* id : {"a", "b", "c"}) tape.entity(id);
  TapeDatabase db = open(tape);
  InternalPaging paging{{"a", "b", "c"}, {}, EntitiesPaging{0}};

  EXPECT_EQ(ids_of(db.fetch_page(paging, 0)), Ids{});
  EXPECT_EQ(paging.ids.size(), 3u);
  EXPECT_EQ(ids_of(db.fetch_page(paging, 2)), (Ids{"c@0", "b@0"}));
  EXPECT_EQ(ids_of(db.fetch_page(paging, 2)), (Ids{"a@0"}));
  EXPECT_TRUE(paging.exhausted());
  EXPECT_EQ(ids_of(db.fetch_page(paging, 2)), Ids{});
}

TEST_F(TapeDatabaseTest, PagesOfVersionsCarryTheSurplusToTheNextPage) {
  TapeWriter tape;
  auto& a = tape.entity("a", {{0, "/n"}});
  tape.version(a, 10, Record().add(0, 1));
  auto& b = tape.entity("b", {{0, "/n"}});
  for (std::uint32_t t : {10u, 20u, 30u}) tape.version(b, t, Record().add(0, t));
  TapeDatabase db = open(tape);
  InternalPaging paging{{"a", "b"}, {}, VersionsPaging{kForever, 0}};

  EXPECT_EQ(ids_of(db.fetch_page(paging, 2)), (Ids{"b@10", "b@20"}));
  EXPECT_EQ(paging.ids.remaining(), Ids{"a"});
  EXPECT_EQ(ids_of(db.fetch_page(paging, 2)), (Ids{"b@30", "a@10"}));
  EXPECT_TRUE(paging.exhausted());
}

TEST_F(TapeDatabaseTest, FailedPageDropsTheFailingIdAndKeepsTheRest) {
  TapeWriter tape;
  tape.entity("a");
  tape.entity("c");
  TapeDatabase db = open(tape);
  InternalPaging paging{{"a", "missing", "c"}, {}, EntitiesPaging{0}};

  EXPECT_EQ(error_kind(db.fetch_page(paging, 3)), TovrelError::Kind::EntityNotFound);
  EXPECT_EQ(paging.ids.remaining(), Ids{"a"});
  EXPECT_EQ(paging.pending.size(), 1u);
  EXPECT_EQ(ids_of(db.fetch_page(paging, 3)), (Ids{"c@0", "a@0"}));
}

// The same with cached versions, which a page reads shared and copies when
// it is finished.
TEST_F(TapeDatabaseTest, FailedPageKeepsTheCachedVersionsReadBeforeTheFailure) {
  TapeWriter tape;
  for (const char* id : {"a", "c"}) {
    auto& team = tape.entity(id, {{0, "/n"}});
    tape.version(team, 10, Record().add(0, 1));
    tape.version(team, 20, Record().replace(0, 2));
  }
  TapeDatabase db = open(tape);
  InternalPaging paging{{"a", "missing", "c"}, {}, EntitiesPaging{kForever}};

  EXPECT_EQ(error_kind(db.fetch_page(paging, 3)), TovrelError::Kind::EntityNotFound);
  EXPECT_EQ(paging.ids.remaining(), Ids{"a"});
  ASSERT_EQ(paging.pending.size(), 1u);
  EXPECT_EQ(paging.pending.front()->data, (Json{{"n", 2}}));
  // The kept record comes first and the page stops at `count`; the surplus
  // stays pending.
  paging.ids = {"c", "a"};
  Result<std::vector<SharedVersion>> page = db.fetch_page(paging, 2);
  EXPECT_EQ(ids_of(page), (Ids{"c@20", "a@20"}));
  EXPECT_EQ(page->back()->data, (Json{{"n", 2}}));
  EXPECT_EQ(paging.pending.size(), 0u);
  EXPECT_EQ(ids_of(db.fetch_page(paging, 2)), (Ids{"c@20"}));
}

// Rows out of time order, which a damaged or hand-made tape may hold: the
// version at a moment is the rows from the first one up to the first row
// later than that moment, applied in order. Each entity's answer to each
// request, written out whole (or its error), as the server sends it.
std::string answer_text(Result<ReadRecord> read) {
  if (!read.has_value()) return "error: " + read.error().message();
  std::string text;
  to_shared(std::move(*read)).append_json(text);
  return text;
}

std::string answer_text(Result<std::vector<SharedVersion>> read) {
  if (!read.has_value()) return "error: " + read.error().message();
  std::string text;
  for (const SharedVersion& version : *read) version.append_json(text);
  return text;
}

// Rows at 10, 30, 20 and 40, each a whole document naming its row's time. A
// moment in 20..29 stops at the row of 30 and so gets the row of 10; one in
// 30..39 gets every row up to the row of 40, so the row of 20 is the last
// applied. Either order of asking gives each moment what a fresh store
// gives, with and without versions kept behind the entity cache.
TEST_F(TapeDatabaseTest, RowsOutOfTimeOrderGiveEachMomentWhatAFreshStoreGives) {
  TapeWriter tape;
  auto& team = tape.entity("t");
  for (std::uint32_t time : {10u, 30u, 20u, 40u}) tape.version(team, time, Record().whole(Json{{"row", time}}));
  auto& other = tape.entity("other", {{0, "/n"}});
  tape.version(other, 10, Record().add(0, 1));
  tape.version(other, 20, Record().replace(0, 2));
  open(tape);

  struct Setting {
    const char* name;
    std::size_t cache_capacity;
    bool keep;
  };
  // With a cache of one version and another entity read between the two
  // requests, the second finds nothing in the cache and looks behind it.
  const Setting settings[] = {{"cache", 30, false}, {"kept behind the cache", 1, true}};
  const std::vector<std::uint32_t> orders[] = {{25, 35}, {35, 25}, {35, 25, 35, 25}};
  auto reopen = [&](const Setting& setting) {
    auto budget = setting.keep ? std::make_shared<KeptVersionsBudget>(1 << 20, 1) : nullptr;
    return TapeDatabase::open(paths_.header, paths_.data, nullptr, setting.cache_capacity, budget).value();
  };
  auto fresh = [&](std::uint32_t at) { return answer_text(reopen(settings[0]).read_entity("t", at)); };
  EXPECT_THAT(fresh(25), testing::EndsWith(R"("validFrom":"1970-01-01T00:00:10Z","validTo":null,"data":{"row":10}})"));
  EXPECT_THAT(fresh(35), testing::EndsWith(R"("validFrom":"1970-01-01T00:00:20Z","validTo":null,"data":{"row":20}})"));

  for (const Setting& setting : settings) {
    for (const std::vector<std::uint32_t>& order : orders) {
      SCOPED_TRACE(testing::Message() << setting.name << ", first at " << order.front());
      TapeDatabase db = reopen(setting);
      for (std::uint32_t at : order) {
        EXPECT_EQ(answer_text(db.read_entity("t", at)), fresh(at)) << "at " << at;
        ASSERT_TRUE(db.read_entity("other", 20).has_value());
      }
    }
  }
}

// Versions listed across the disorder hold every row up to the first row
// later than `before`, those later than `after` each as a version, the same
// whichever way they are built and whatever was read before.
TEST_F(TapeDatabaseTest, VersionsAcrossRowsOutOfTimeOrderStopAtTheFirstLaterRow) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/n"}});
  for (std::uint32_t time : {10u, 30u, 20u, 40u}) tape.version(team, time, Record().add(0, time));
  TapeDatabase db = open(tape);
  for (std::uint32_t at : {25u, 35u, 45u}) ASSERT_TRUE(db.read_entity("t", at).has_value());

  struct Case {
    std::uint32_t before, after;
    std::vector<std::pair<std::int64_t, int>> versions;
  };
  const Case cases[] = {
      {25, 0, {{10, 10}}},
      {35, 15, {{30, 30}, {20, 20}}},
      {35, 25, {{30, 30}}},
      {kForever, 0, {{10, 10}, {30, 30}, {20, 20}, {40, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "before " << c.before << ", after " << c.after);
    Result<std::vector<EntityVersion>> full = db.get_entity_versions("t", c.before, c.after);
    ASSERT_TRUE(full.has_value()) << full.error().message();
    std::vector<std::pair<std::int64_t, int>> got;
    for (const EntityVersion& v : *full) got.emplace_back(v.valid_from.seconds, v.data["n"].get<int>());
    EXPECT_EQ(got, c.versions);
    std::string full_text;
    for (const EntityVersion& v : *full) SharedVersion(v).append_json(full_text);
    EXPECT_EQ(answer_text(db.read_entity_versions("t", c.before, c.after)), full_text);
  }
}

// Requests in random order on a small tape whose rows are out of time order,
// with checkpoints, records that patch and a record that does not apply: every
// answer (an entity at a moment, a ready entity, a page of entities, a
// versions listing) is what a fresh store gives for the same request.
TEST_F(TapeDatabaseTest, AnswersOnRowsOutOfTimeOrderDoNotDependOnWhatWasAskedBefore) {
  TapeWriter tape;
  auto& a = tape.entity("a", {{0, "/n"}, {1, "/m"}, {2, "/gone"}});
  tape.version(a, 10, Record().add(0, 1));
  tape.version(a, 30, Record().add(1, 2));
  tape.version(a, 20, Record().replace(0, 3));
  tape.version(a, 20, Record().remove(1));
  tape.version(a, 50, Record().add(1, 5));
  tape.version(a, 40, Record().replace(1, 6));
  tape.version(a, 45, Record().remove(2));  // does not apply: fails every moment from 50 on
  auto& b = tape.entity("b", {{0, "/n"}});
  b.checkpoint_every = 2;
  tape.version(b, 30, Record().whole(Json{{"n", 30}}));
  tape.version(b, 10, Record().replace(0, 10));
  tape.version(b, 40, Record().whole(Json{{"n", 40}}));
  tape.version(b, 20, Record().replace(0, 20));
  tape.version(b, 50, Record().whole(Json{{"n", 50}}));
  open(tape);
  const std::vector<std::string> ids = {"a", "b"};
  constexpr std::uint32_t kLatest = 60;

  auto reopen = [&](std::size_t capacity, std::shared_ptr<KeptVersionsBudget> budget = nullptr) {
    return TapeDatabase::open(paths_.header, paths_.data, nullptr, capacity, std::move(budget)).value();
  };
  std::map<std::pair<std::string, std::uint32_t>, std::string> fresh;
  for (const std::string& id : ids) {
    for (std::uint32_t at = 0; at <= kLatest; ++at) fresh[{id, at}] = answer_text(reopen(30).read_entity(id, at));
  }
  auto fresh_at = [&](const std::string& id, std::uint32_t at) { return fresh.at(std::make_pair(id, at)); };
  auto fresh_versions = [&](const std::string& id, std::uint32_t before, std::uint32_t after) {
    return answer_text(reopen(30).read_entity_versions(id, before, after));
  };

  std::mt19937 random(23);
  for (std::size_t capacity : {30u, 1u, 0u}) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(testing::Message() << "cache " << capacity << (keep ? ", kept" : ""));
      TapeDatabase db = reopen(capacity, keep ? std::make_shared<KeptVersionsBudget>(1 << 20, 1) : nullptr);
      for (int request = 0; request < 300; ++request) {
        const std::string& id = ids[random() % ids.size()];
        std::uint32_t at = random() % (kLatest + 1);
        switch (random() % 4) {
          case 0: EXPECT_EQ(answer_text(db.read_entity(id, at)), fresh_at(id, at)) << id << " at " << at; break;
          case 1: {
            Result<std::optional<ReadRecord>> ready = db.ready_entity(id, at);
            ASSERT_TRUE(ready.has_value());
            if (*ready) {
              EXPECT_EQ(answer_text(std::move(**ready)), fresh_at(id, at)) << id << " ready at " << at;
            }
            break;
          }
          case 2: {
            InternalPaging paging{{id}, {}, EntitiesPaging{at}};
            Result<std::vector<SharedVersion>> page = db.fetch_page(paging, 1);
            EXPECT_EQ(answer_text(std::move(page)), fresh_at(id, at)) << id << " paged at " << at;
            break;
          }
          default: {
            std::uint32_t after = random() % (kLatest + 1);
            EXPECT_EQ(answer_text(db.read_entity_versions(id, at, after)), fresh_versions(id, at, after))
                << id << " versions " << after << ".." << at;
          }
        }
      }
    }
  }
}

// Every version of entities whose rows add, replace and remove members and
// elements of every kind of value (texts that need escaping, numbers of every
// kind, nested containers), replace containers that other rows reach into,
// with and without checkpoints, and with moves,
// copies and tests that only the full way applies: read_entity() gives the
// document that applying every row to the base gives (get_entity_versions()),
// as text and as Json with its number kinds.
TEST_F(TapeDatabaseTest, EveryVersionIsTheOneThatApplyingEveryRowGives) {
  const std::vector<Json> values = {
      Json(-5), Json(7u), Json(2.5), Json(nullptr), Json(true), Json("t\u00e9xt \"quoted\"\n"),
      Json::parse(R"({"deep":{"list":[1,{"x":null}],"empty":{}}})"), Json::array({1, -2, "three"}), Json::object()};
  const Json base = Json::parse(R"({"a":0,"list":[],"obj":{"x":1}})");
  TapeWriter tape;
  std::vector<std::string> ids;
  for (int entity_index = 0; entity_index < 6; ++entity_index) {
    ids.push_back("e" + std::to_string(entity_index));
    auto& entity = tape.entity(ids.back(), {{0, "/a"}, {1, "/b"}, {2, "/list/-"}, {3, "/list/0"}, {4, "/obj/x"},
                                            {5, "/obj/y"}, {6, "/list"}, {7, "/c"}, {8, "/obj"}});
    entity.base = base;
    if (entity_index % 2 == 1) entity.checkpoint_every = 4 + entity_index;
    // The document the rows make, to pick operations that apply.
    Json shadow = base;
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(entity_index);
    auto next = [&seed](std::uint32_t below) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % below;
    };
    for (std::uint32_t row = 0; row < 40; ++row) {
      Record record;
      const bool checkpoint = entity.checkpoint_every && row % *entity.checkpoint_every == 0;
      if (checkpoint) {
        record.whole(shadow);
      } else {
        // A whole document ends its record: nothing may follow it there.
        bool ended = false;
        for (std::uint32_t op = 0, ops = 1 + next(3); op < ops && !ended; ++op) {
          const Json& value = values[next(static_cast<std::uint32_t>(values.size()))];
          switch (next(11)) {
            case 0: record.replace(0, value); shadow["a"] = value; break;
            case 1: record.add(1, value); shadow["b"] = value; break;
            case 2:
              if (shadow.contains("b")) {
                record.remove(1);
                shadow.erase("b");
              }
              break;
            case 3:
              if (shadow["list"].is_array()) {
                record.add(2, value);
                shadow["list"].push_back(value);
              }
              break;
            case 4:
              if (shadow["list"].is_array()) {
                record.add(3, value);
                shadow["list"].insert(shadow["list"].begin(), value);
              }
              break;
            case 5:
              if (shadow["list"].is_array() && !shadow["list"].empty()) {
                record.remove(3);
                shadow["list"].erase(0);
              }
              break;
            case 6:
              if (shadow["obj"].is_object()) {
                record.add(5, value);
                shadow["obj"]["y"] = value;
              }
              break;
            case 7:
              // Often not the last member: the last one takes its place.
              // (The shadow tracks which members exist, not their order.)
              if (shadow["obj"].is_object() && shadow["obj"].contains("x")) {
                record.remove(4);
                shadow["obj"].erase("x");
              } else if (shadow["obj"].is_object()) {
                record.add(4, value);
                shadow["obj"]["x"] = value;
              }
              // Only the full way copies: the versions from here to the next
              // whole document go that way.
              if (entity_index >= 4 && shadow["obj"].is_object() && shadow["obj"].contains("y") && !shadow.contains("c")) {
                record.copy(7, 5);
                shadow["c"] = shadow["obj"]["y"];
              }
              break;
            case 8:
              if (row % 7 == 3) {
                record.whole(Json{{"a", value}, {"list", Json::array({value})}, {"obj", {{"x", 2}}}});
                shadow = Json{{"a", value}, {"list", Json::array({value})}, {"obj", {{"x", 2}}}};
                ended = true;
              }
              break;
            // A container replaced whole, by another or by a scalar: what
            // the paths under it name changes.
            case 9: record.replace(6, value); shadow["list"] = value; break;
            case 10: record.add(8, value); shadow["obj"] = value; break;
          }
        }
      }
      tape.version(entity, 100 + row * 10, record);
    }
  }
  TapeDatabase db = open(tape);

  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    Result<std::vector<EntityVersion>> every = db.get_entity_versions(id, kForever, 0);
    ASSERT_TRUE(every.has_value()) << every.error().message();
    ASSERT_EQ(every->size(), 40u);
    for (std::size_t i = 0; i < every->size(); ++i) {
      SCOPED_TRACE(i);
      const EntityVersion& want = (*every)[i];
      Result<ReadRecord> read = db.read_entity(id, static_cast<std::uint32_t>(want.valid_from.seconds));
      ASSERT_TRUE(read.has_value()) << read.error().message();
      SharedVersion got = to_shared(std::move(*read));
      std::string got_text;
      got.append_json(got_text);
      std::string want_text;
      want.append_json(want_text);
      EXPECT_EQ(got_text, want_text);
      EXPECT_EQ(got.json_size(), want.json_size());
      EXPECT_EQ(got->data.dump(), want.data.dump());
      EXPECT_TRUE(platform::json::strict_equal(got->data, want.data));
    }
    // Listed as shareable versions, from the start and from half-way.
    for (std::size_t from : {std::size_t{0}, std::size_t{20}}) {
      const std::uint32_t after = from == 0 ? 0 : static_cast<std::uint32_t>((*every)[from - 1].valid_from.seconds);
      Result<std::vector<SharedVersion>> listed = db.read_entity_versions(id, kForever, after);
      ASSERT_TRUE(listed.has_value()) << listed.error().message();
      ASSERT_EQ(listed->size(), every->size() - from);
      for (std::size_t i = 0; i < listed->size(); ++i) {
        const EntityVersion& want = (*every)[from + i];
        std::string got_text;
        (*listed)[i].append_json(got_text);
        std::string want_text;
        want.append_json(want_text);
        EXPECT_EQ(got_text, want_text);
        EXPECT_TRUE(platform::json::strict_equal((*listed)[i]->data, want.data));
      }
    }
  }
}

// A long history of large values, without checkpoints: the version is kept
// in compact storage (see Tree::compact_copy()) and is still the whole
// version.
TEST_F(TapeDatabaseTest, ALongHistoryOfLargeValuesGivesTheWholeLatestVersion) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/n"}, {1, "/list/-"}});
  team.base = Json{{"n", ""}, {"list", Json::array()}};
  for (std::uint32_t row = 0; row < 60; ++row) {
    tape.version(team, 10 + row, Record().replace(0, std::string(3000 + row, 'a' + static_cast<char>(row % 26))).add(1, row));
  }
  TapeDatabase db = open(tape);
  Result<std::vector<EntityVersion>> every = db.get_entity_versions("t", kForever, 0);
  ASSERT_TRUE(every.has_value());
  std::string want;
  every->back().append_json(want);
  std::string got;
  to_shared(db.read_entity("t", kForever).value()).append_json(got);
  EXPECT_EQ(got, want);
}

// A check that lets `allowed` bytes through and counts what it was told.
struct ByteLimit {
  std::int64_t allowed;
  std::int64_t told = 0;
  StopCheck check() {
    return StopCheck([this](std::int64_t change) {
      told += change;
      return told <= allowed;
    });
  }
};

// A stopped page leaves the walk as it found it, in both modes and whether
// it stopped in the records read ahead, inside one entity's versions or
// between entities; with room enough the check is told each record's size.
TEST_F(TapeDatabaseTest, StoppedPageLeavesTheWalkAsItWas) {
  TapeWriter tape;
  for (const char* id : {"a", "b", "c"}) {
    auto& entity = tape.entity(id, {{0, "/n"}});
    for (std::uint32_t t : {10u, 20u, 30u}) tape.version(entity, t, Record().add(0, t));
  }
  TapeDatabase db = open(tape);

  for (PagingMode mode : {PagingMode(VersionsPaging{kForever, 0}), PagingMode(EntitiesPaging{kForever})}) {
    InternalPaging paging{{"a", "b", "c"}, {}, mode};
    Result<std::vector<SharedVersion>> first = db.fetch_page(paging, 1);  // versions mode: two of c's wait
    ASSERT_EQ(first->size(), 1u);
    // Every record of one mode has the same size.
    const auto one = static_cast<std::int64_t>(first->front().json_size());
    const Ids ids_before = paging.ids.remaining();
    const std::size_t pending_before = paging.pending.size();
    for (std::int64_t allowed : {std::int64_t{0}, one, 2 * one - 1}) {
      ByteLimit limit{allowed};
      StopCheck stop = limit.check();
      Result<std::vector<SharedVersion>> page = db.fetch_page(paging, 4, stop);
      ASSERT_TRUE(page.has_value());
      EXPECT_TRUE(stop.stopped()) << allowed;
      EXPECT_TRUE(page->empty());
      EXPECT_EQ(paging.ids.remaining(), ids_before);
      EXPECT_EQ(paging.pending.size(), pending_before);
    }
    ByteLimit room{1 << 20};
    Result<std::vector<SharedVersion>> page = db.fetch_page(paging, 4, room.check());
    ASSERT_TRUE(page.has_value());
    std::int64_t sizes = 0;
    for (const SharedVersion& record : *page) sizes += static_cast<std::int64_t>(record.json_size());
    // Versions mode reads a's three versions whole, one more than the page takes.
    const bool versions = std::holds_alternative<VersionsPaging>(mode);
    EXPECT_EQ(room.told, sizes + (versions ? one : 0));
    EXPECT_EQ(page->size(), versions ? 4u : 2u);
  }
}

// Versions listed as shareable versions stop where the full way stops, and
// fail where it fails: a row that does not decode fails the listing even
// past the version at which the check said stop.
TEST_F(TapeDatabaseTest, SharedVersionsStopAndFailAsTheFullWayDoes) {
  TapeWriter tape;
  auto& sound = tape.entity("sound", {{0, "/n"}});
  auto& damaged = tape.entity("damaged", {{0, "/n"}});
  for (std::uint32_t row = 0; row < 6; ++row) {
    tape.version(sound, 10 + row, Record().add(0, row));
    tape.version(damaged, 10 + row, row == 4 ? Record().op(2, {0}, {0xc1}) : Record().add(0, row));
  }
  TapeDatabase db = open(tape);
  for (const char* id : {"sound", "damaged"}) {
    for (std::int64_t allowed : {std::int64_t{0}, std::int64_t{150}, std::int64_t{1} << 20}) {
      SCOPED_TRACE(std::string(id) + " " + std::to_string(allowed));
      ByteLimit full_limit{allowed};
      StopCheck full_stop = full_limit.check();
      Result<std::vector<EntityVersion>> full = db.get_entity_versions(id, kForever, 0, full_stop);
      ByteLimit shared_limit{allowed};
      StopCheck shared_stop = shared_limit.check();
      Result<std::vector<SharedVersion>> shared = db.read_entity_versions(id, kForever, 0, shared_stop);
      ASSERT_EQ(shared.has_value(), full.has_value());
      EXPECT_EQ(shared_stop.stopped(), full_stop.stopped());
      EXPECT_EQ(shared_limit.told, full_limit.told);
      if (!full) {
        EXPECT_EQ(shared.error().message(), full.error().message());
        continue;
      }
      EXPECT_EQ(shared->size(), full->size());
    }
  }
}

// A walk over the tape's shared listing of ids gives the pages that a walk
// over a copy of the same ids gives, reads that stop half-way (whose ids go
// back) included.
TEST_F(TapeDatabaseTest, AWalkOverTheSharedListingPagesAsACopyOfItsIds) {
  TapeWriter tape;
  for (const char* id : {"a", "b", "c", "d", "e"}) tape.version(tape.entity(id, {{0, "/n"}}), 10, Record().add(0, 1));
  TapeDatabase db = open(tape);
  Ids listed;
  for (const auto& entry : db.entities()) listed.push_back(entry.first);
  ASSERT_EQ(db.id_listing()->size(), listed.size());

  InternalPaging shared{IdWalk(db.id_listing()), {}, EntitiesPaging{kForever}};
  InternalPaging copied{IdWalk(listed), {}, EntitiesPaging{kForever}};
  EXPECT_EQ(shared.ids.remaining(), listed);
  while (!copied.exhausted()) {
    for (InternalPaging* paging : {&shared, &copied}) {
      ByteLimit one_record{1};
      ASSERT_TRUE(db.fetch_page(*paging, 2, one_record.check()).has_value());
    }
    EXPECT_EQ(shared.ids.remaining(), copied.ids.remaining());
    const Ids shared_page = ids_of(db.fetch_page(shared, 2));
    EXPECT_EQ(shared_page, ids_of(db.fetch_page(copied, 2)));
    EXPECT_FALSE(shared_page.empty());
  }
  EXPECT_TRUE(shared.exhausted());
}

TEST_F(TapeDatabaseTest, PatchesThatDoNotApplyAreJsonPatchErrorsAndNothingIsCached) {
  TapeWriter tape;
  auto& team = tape.entity("t", {{0, "/missing/child"}, {1, "/n"}});
  tape.version(team, 10, Record().add(1, 1));
  tape.version(team, 20, Record().add(0, 1));
  tape.version(team, 30, Record().test(1, 2));
  auto& other = tape.entity("u", {{1, "/n"}});
  tape.version(other, 10, Record().add(1, 1));
  tape.version(other, 20, Record().test(1, 2));
  TapeDatabase db = open(tape);

  Result<EntityVersion> pointer = db.get_entity("t", 20);
  ASSERT_FALSE(pointer.has_value());
  EXPECT_EQ(pointer.error().message(), "JSONPATCHERR invalid pointer");
  Result<EntityVersion> test = db.get_entity("u", 20);
  ASSERT_FALSE(test.has_value());
  EXPECT_EQ(test.error().message(), "JSONPATCHERR test failed");
  EXPECT_EQ(db.get_entity_versions("u", kForever, 0).error().message(), "JSONPATCHERR test failed");

  // The failures stored nothing and the next call works.
  EXPECT_EQ(db.get_entity("u", 10)->data, (Json{{"n", 1}}));
  EXPECT_EQ(db.get_entity("u", 20).error().message(), "JSONPATCHERR test failed");
}

// Every record of a rebuild is decoded before any applies: a record that
// does not decode fails the rebuild even after one that does not apply. A
// pointer that is invalid as text is an error only where it is applied.
TEST_F(TapeDatabaseTest, DecodeFailuresWinOverEarlierApplyFailures) {
  TapeWriter tape;
  auto& entity = tape.entity("p", {{0, "/n"}, {1, "/bad~2"}, {2, "no-slash"}});
  tape.version(entity, 10, Record().add(0, 1));
  tape.version(entity, 20, Record().add(1, 5));
  tape.version(entity, 30, Record().add(9, 1));  // no such path id
  auto& other = tape.entity("q", {{0, "no-slash"}, {1, "/n"}});
  tape.version(other, 10, Record().add(1, 1).remove(0));
  TapeDatabase db = open(tape);

  EXPECT_EQ(db.get_entity("p", 10)->data, (Json{{"n", 1}}));
  EXPECT_EQ(db.get_entity("p", 20).error().message(), "JSONPATCHERR invalid pointer");
  const std::string unknown_path = TovrelError::path_resolution_error().message();
  EXPECT_EQ(db.get_entity("p", 30).error().message(), unknown_path);
  EXPECT_EQ(db.get_entity_versions("p", kForever, 0).error().message(), unknown_path);
  EXPECT_EQ(db.get_entity("q", 10).error().message(), "JSONPATCHERR invalid pointer");
  EXPECT_EQ(db.get_entity("p", 10)->data, (Json{{"n", 1}}));
}

// Rows whose ranges or records are broken fail only the entities that use
// them; every later call works.
TEST_F(TapeDatabaseTest, BrokenRowsFailWithAClearErrorAndLeaveTheDatabaseUsable) {
  TapeWriter tape;
  auto& good = tape.entity("good", {{0, "/n"}});
  tape.version(good, 10, Record().add(0, 1));
  const Bytes garbage = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* id;
    TovrelError::Kind kind;
    std::string message;  // empty: not checked
  };
  std::vector<Case> cases;
  auto broken = [&](const char* id, TovrelError::Kind kind, std::string message) -> testing_tape::Row& {
    auto& entity = tape.entity(id, {{0, "/n"}});
    cases.push_back({id, kind, std::move(message)});
    return tape.version(entity, 10, Record().add(0, 1));
  };
  testing_tape::Row& past_end = broken("past-end", TovrelError::Kind::IOError, "IO/ERR failed to fill whole buffer");
  broken("far-past-end", TovrelError::Kind::IOError, "IO/ERR failed to fill whole buffer").end = 1ULL << 62;
  testing_tape::Row& start_past = broken("start-past-end", TovrelError::Kind::IOError, "IO/ERR failed to fill whole buffer");
  start_past.start = 1ULL << 40;
  start_past.end = (1ULL << 40) + 1;
  testing_tape::Row& reversed = broken("reversed", TovrelError::Kind::InvalidPatchData, "invalid patch data");
  std::swap(reversed.start, reversed.end);
  testing_tape::Row& cut = broken("cut-frame", TovrelError::Kind::IOError, "IO/ERR incomplete frame");
  cut.end -= 2;
  testing_tape::Row& not_zstd = broken("not-zstd", TovrelError::Kind::IOError, "");
  not_zstd = tape.append(garbage, false);
  not_zstd.time = 10;
  testing_tape::Row& truncated = broken("truncated-record", TovrelError::Kind::InvalidPatchData, "");
  truncated = tape.append(Bytes{0, 0}, true);
  truncated.time = 10;
  broken("path", TovrelError::Kind::PathResolutionError, "could not resolve patch path") =
      tape.append(Record().add(7, 1).bytes());
  broken("opcode", TovrelError::Kind::InvalidOpCode, "invalid patch opcode") =
      tape.append(Record().op(200, {0}, {}).bytes());
  broken("msgpack", TovrelError::Kind::MsgPackError, "") = tape.append(Record().op(0, {0}, {0xc1}).bytes());
  past_end.end = tape.data_file().size() + 1;
  TapeDatabase db = open(tape);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Result<EntityVersion> entity = db.get_entity(c.id, kForever);
    ASSERT_FALSE(entity.has_value());
    EXPECT_EQ(entity.error().kind(), c.kind) << entity.error().message();
    if (!c.message.empty()) {
      EXPECT_EQ(entity.error().message(), c.message);
    }
    Result<EntityVersion> after = db.get_entity("good", kForever);
    ASSERT_TRUE(after.has_value()) << after.error().message();
    EXPECT_EQ(after->data, (Json{{"n", 1}}));
  }
}

// The records of one rebuild are read in one go when they lie close
// together and one by one otherwise; either way the result, and the first
// failing row's error, are the same.
TEST_F(TapeDatabaseTest, RecordsOfOneRebuildGiveTheSameResultWhereverTheyLie) {
  TapeWriter tape;
  auto& together = tape.entity("together", {{0, "/n"}, {1, "/m"}});
  auto& interleaved = tape.entity("interleaved", {{0, "/n"}, {1, "/m"}});
  auto& spread = tape.entity("spread", {{0, "/n"}, {1, "/m"}});
  auto& broken_then_past_end = tape.entity("broken-then-past-end", {{0, "/n"}});
  auto& broken_inside = tape.entity("broken-inside", {{0, "/n"}});
  for (std::uint32_t i = 1; i <= 4; ++i) tape.version(together, 10 * i, Record().add(0, i));
  for (std::uint32_t i = 1; i <= 4; ++i) {
    tape.version(interleaved, 10 * i, Record().add(1, i));
    tape.append(Record().add(0, 99).bytes());
  }
  for (std::uint32_t i = 1; i <= 4; ++i) {
    // Far more than the stretch one read may cover.
    tape.append(Bytes(200000, static_cast<std::uint8_t>(i)), false);
    tape.version(spread, 10 * i, Record().add(0, i).add(1, i * 2));
  }
  tape.version(broken_inside, 10, Record().add(0, 1));
  testing_tape::Row& garbage = tape.version(broken_inside, 20, Record().add(0, 2));
  garbage = tape.append(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, false);
  garbage.time = 20;
  tape.version(broken_inside, 30, Record().add(0, 3));
  tape.version(broken_then_past_end, 10, Record().add(0, 1));
  tape.version(broken_then_past_end, 20, Record().op(200, {0}, {}));
  testing_tape::Row& past_end = tape.version(broken_then_past_end, 30, Record().add(0, 3));
  past_end.end = tape.data_file().size() + 100;
  TapeDatabase db = open(tape, 0);

  EXPECT_EQ(db.get_entity("together", kForever)->data, (Json{{"n", 4}}));
  EXPECT_EQ(db.get_entity("interleaved", kForever)->data, (Json{{"m", 4}}));
  EXPECT_EQ(db.get_entity("spread", kForever)->data, (Json{{"n", 4}, {"m", 8}}));
  EXPECT_EQ(db.get_entity("spread", 25)->data, (Json{{"n", 2}, {"m", 4}}));
  EXPECT_EQ(error_kind(db.get_entity("broken-inside", kForever)), TovrelError::Kind::IOError);
  EXPECT_EQ(db.get_entity("broken-inside", 15)->data, (Json{{"n", 1}}));
  EXPECT_EQ(error_kind(db.get_entity("broken-then-past-end", kForever)), TovrelError::Kind::InvalidOpCode);

  // A data file cut short after opening: the rows beyond its end fail as
  // unreadable, the ones before it still read.
  std::filesystem::resize_file(paths_.data, tape.data_file().size() / 2);
  Result<EntityVersion> cut = db.get_entity("spread", kForever);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().message(), "IO/ERR failed to fill whole buffer");
  EXPECT_EQ(db.get_entity("together", kForever)->data, (Json{{"n", 4}}));
}

TEST_F(TapeDatabaseTest, RecordsCompressedWithADictionaryNeedIt) {
  // A raw-content dictionary holding the record itself, so that the
  // compressed record is little more than a reference into it.
  const Record record = Record().whole(Json{{"name", "a team with a long name"}, {"wins", 12}, {"losses", 3}});
  Bytes dictionary;
  for (int i = 0; i < 16; ++i) dictionary.insert(dictionary.end(), record.bytes().begin(), record.bytes().end());
  TapeWriter tape(dictionary);
  auto& team = tape.entity("t", {{0, "/name"}});
  tape.version(team, 10, record);
  TapeDatabase db = open(tape);
  EXPECT_EQ(db.get_entity("t", 10)->data["wins"], 12);

  Result<TapeDatabase> without = TapeDatabase::open(paths_.header, paths_.data, nullptr, 30);
  ASSERT_TRUE(without.has_value());
  EXPECT_EQ(error_kind(without->get_entity("t", 10)), TovrelError::Kind::IOError);
}

TEST_F(TapeDatabaseTest, OpeningFailsForMissingOrBadFiles) {
  TapeWriter tape;
  tape.entity("t");
  paths_ = tape.write(dir_, "team");
  EXPECT_EQ(error_kind(TapeDatabase::open(paths_.header, dir_ + "/absent", nullptr, 30)), TovrelError::Kind::IOError);
  EXPECT_EQ(error_kind(TapeDatabase::open(dir_ + "/absent", paths_.data, nullptr, 30)), TovrelError::Kind::IOError);
  testing_tools::write_file(dir_ + "/array.header", testing_tools::zstd_compress(Bytes{0x90}));
  Result<TapeDatabase> array = TapeDatabase::open(dir_ + "/array.header", paths_.data, nullptr, 30);
  EXPECT_EQ(error_kind(array), TovrelError::Kind::MsgPackError);
  EXPECT_EQ(array.error().message(), "MSGPACKERR invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace tovrel::entity_store
