/*
 * Tests loading a tapes folder into a MultiDatabase and querying the result. Small tapes are
 * written with TapeWriter or EntityArchive into temporary folders under chosen file names, so each
 * test fixes which header meets which data file, which file becomes the dates index, and which
 * failure is met first. The tapes are then read back through get_entity and the other queries. The
 * fixture loads one archive with single-version caches and a non-zero kept_bytes, so its query
 * tests, including the concurrent one, move versions between each cache and the level behind it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/json/json.h"
#include "testing/common/compress.h"
#include "testing/common/temp_folder.h"
#include "testing/entity_store/entity_archive.h"
#include "testing/tape/tape_writer.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace tovrel::entity_store {
namespace {

using testing_entity_store::EntityArchive;
using testing_entity_store::IndexedDate;
using testing_tape::Record;
using testing_tape::TapeWriter;

// A tape whose single entity "e" has the document {"from": label}.
TapeWriter labelled_tape(const std::string& label) {
  TapeWriter tape;
  // The only version is at 10, so any read at a later time, such as label_of's at 100, sees this
  // document; the label tells which writer a tape's files came from.
  tape.version(tape.entity("e"), 10, Record().whole({{"from", label}}));
  return tape;
}

// The header and the data file get independent names, so a test can give one writer's files names
// that sort apart or that name the tape differently.
void write_as(const TapeWriter& tape, const std::string& dir, const std::string& header, const std::string& data) {
  testing_tools::write_file(dir + "/" + header, tape.header_file());
  testing_tools::write_file(dir + "/" + data, tape.data_file());
}

std::string label_of(const MultiDatabase& store, const std::string& type) {
  // Time 100 lies after the version at 10, so a loaded tape yields its label; a failure becomes a
  // string, so EXPECT_EQ shows the message instead of the test stopping.
  auto entity = store.get_entity(type, "e", 100);
  if (!entity) return "error: " + entity.error().message();
  return entity->data["from"].get<std::string>();
}

TEST(TapesFolder, PairsSortedHeadersAndDataFilesByPosition) {
  testing_tools::TempFolder folder("pairing");
  const std::string dir = folder.path();
  write_as(labelled_tape("team header"), dir, "team.header.riv.1", "team.riv.1");
  write_as(labelled_tape("player header"), dir, "player.header.riv.1", "player.riv.1");
  // a.header + b data: named after the data file.
  testing_tools::TempFolder other_folder("pairing-names");
  const std::string other = other_folder.path();
  // The tape takes its name from the data file, b, whatever the header is called.
  write_as(labelled_tape("a header"), other, "a.header.riv.1", "b.riv.1");
  // A subdirectory named like a header is ignored.
  std::filesystem::create_directory(dir + "/x.header.riv.1");

  // Sorted, the headers are player then team and so are the data files, so each header meets its
  // own data. The subdirectory is not a regular file, so it counts as neither kind and the count
  // stays at two; with no dates file, the index is empty.
  auto store = MultiDatabase::from_folder(dir, {}, 30);
  ASSERT_TRUE(store.has_value()) << store.error().message();
  EXPECT_EQ(store->tapes().size(), 2u);
  EXPECT_EQ(label_of(*store, "team"), "team header");
  EXPECT_EQ(label_of(*store, "player"), "player header");
  EXPECT_TRUE(store->dates().empty());

  auto renamed = MultiDatabase::from_folder(other, {}, 30);
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(label_of(*renamed, "b"), "a header");
}

TEST(TapesFolder, ExtraHeadersAreIgnoredAndALaterSameNamedTapeWins) {
  testing_tools::TempFolder folder("same-name");
  const std::string dir = folder.path();
  TapeWriter first = labelled_tape("first"), second = labelled_tape("second"), third = labelled_tape("third");
  // The sorted headers a, b, c meet team.riv.1 and team.riv.2 by position, and c has no partner.
  // Both pairs are named team, so the second pair, b with team.riv.2, replaces the first.
  testing_tools::write_file(dir + "/a.header.riv.1", first.header_file());
  testing_tools::write_file(dir + "/b.header.riv.1", second.header_file());
  testing_tools::write_file(dir + "/c.header.riv.1", third.header_file());
  testing_tools::write_file(dir + "/team.riv.1", first.data_file());
  testing_tools::write_file(dir + "/team.riv.2", second.data_file());
  auto store = MultiDatabase::from_folder(dir, {}, 30);
  ASSERT_TRUE(store.has_value()) << store.error().message();
  EXPECT_EQ(store->tapes().size(), 1u);
  EXPECT_EQ(label_of(*store, "team"), "second");
}

TEST(TapesFolder, FirstListedDatesFileIsTheIndexAndOthersAreData) {
  testing_tools::TempFolder folder("dates");
  const std::string dir = folder.path();
  // Each index holds one date, so the size check below holds whichever of the two the directory
  // lists first.
  testing_entity_store::write_dates_index(dir + "/games.dates.riv.1", {IndexedDate{1, 2, std::nullopt, {{"g", std::nullopt, std::nullopt}}}});
  testing_entity_store::write_dates_index(dir + "/games.dates.riv.2", {IndexedDate{5, 6, std::nullopt, {}}});
  write_as(labelled_tape("only"), dir, "z.header.riv.1", "zz.riv.1");
  auto store = MultiDatabase::from_folder(dir, {}, 30);
  ASSERT_TRUE(store.has_value()) << store.error().message();
  // Directory order decides which one is the index; the other is a data file
  // that takes part in the pairing, and it sorts before zz.riv.1.
  ASSERT_EQ(store->dates().size(), 1u);
  // With a single header only one pair forms, so the tape is named games after the dates file
  // taken as data, and zz gets no tape.
  EXPECT_EQ(store->tapes().count("games"), 1u);
  EXPECT_EQ(store->tapes().count("zz"), 0u);
}

TEST(TapesFolder, DictionaryIsFoundByTapeName) {
  testing_tools::TempFolder folder("dictionary");
  const std::string dir = folder.path();
  testing_tools::TempFolder dicts_folder("dictionary-files");
  const std::string dicts = dicts_folder.path();
  EntityArchive archive;
  archive.put("team", "e", 10, {{"from", "compressed with a dictionary"}});
  archive.use_dictionary("team");
  archive.write(dir, dicts);
  // Data files are only opened at load, so loading succeeds without the dictionary and the failure
  // shows on the first read.
  auto without = MultiDatabase::from_folder(dir, {}, 30);
  ASSERT_TRUE(without.has_value());
  EXPECT_TRUE(label_of(*without, "team").starts_with("error: IO/ERR ")) << label_of(*without, "team");
  // Dictionaries are looked up by tape name; the entry for nothing matches no tape, so its path is
  // never read.
  auto with = MultiDatabase::from_folder(dir, {{"team", dicts + "/team.dict"}, {"nothing", "/absent"}}, 30);
  ASSERT_TRUE(with.has_value()) << with.error().message();
  EXPECT_EQ(label_of(*with, "team"), "compressed with a dictionary");
}

TEST(TapesFolder, LoadingFailures) {
  testing_tools::TempFolder empty_folder("empty");
  const std::string empty = empty_folder.path();
  // A folder with no files gives no pairs and a default dates index, which still makes a valid
  // store.
  auto nothing = MultiDatabase::from_folder(empty, {}, 30);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->tapes().empty());

  // The directory cannot be opened, so listing fails before any file is looked at.
  EXPECT_EQ(MultiDatabase::from_folder(empty + "/absent", {}, 30).error().kind(), TovrelError::Kind::IOError);

  testing_tools::TempFolder array_header_folder("array-header");
  const std::string array_header = array_header_folder.path();
  // The empty data file is fine, since it is only opened; the load fails on the header's decoded
  // content, which is taken after its pair's data file opened.
  testing_tools::write_file(array_header + "/t.header.riv.1", testing_tools::zstd_compress(std::vector<std::uint8_t>{0x90}));
  testing_tools::write_file(array_header + "/t.riv.1", std::string());
  auto bad = MultiDatabase::from_folder(array_header, {}, 30);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "MSGPACKERR invalid type: sequence, expected a map");

  testing_tools::TempFolder no_dot_folder("no-dot");
  const std::string no_dot = no_dot_folder.path();
  // The data file has no dot, so no tape name can be cut from it; the error message carries the
  // file's path.
  write_as(labelled_tape("x"), no_dot, "t.header.riv.1", "plain");
  auto unnamed = MultiDatabase::from_folder(no_dot, {}, 30);
  ASSERT_FALSE(unnamed.has_value());
  EXPECT_NE(unnamed.error().message().find("plain"), std::string::npos);

  if (::geteuid() != 0) {  // root reads files whatever their mode
    testing_tools::TempFolder unreadable_folder("unreadable");
    const std::string unreadable = unreadable_folder.path();
    write_as(labelled_tape("x"), unreadable, "t.header.riv.1", "t.riv.1");
    ::chmod((unreadable + "/t.header.riv.1").c_str(), 0);
    // With mode 0 the header cannot be opened, which surfaces as an IO error rather than a
    // decoding one.
    EXPECT_EQ(MultiDatabase::from_folder(unreadable, {}, 30).error().kind(), TovrelError::Kind::IOError);
  }
}

// Headers are decoded side by side, yet of several failures the one a
// file-by-file load meets first is reported: the dates index, then the data
// file names, then pair by pair in name order its dictionary before its
// header's content.
TEST(TapesFolder, OfSeveralFailuresTheFirstInLoadingOrderIsReported) {
  // These compressed payloads fail to decode with the different messages listed below, so each
  // case's message shows which file was met first.
  const auto not_a_map = testing_tools::zstd_compress(std::vector<std::uint8_t>{0x90});
  const auto id_not_text = testing_tools::zstd_compress(std::vector<std::uint8_t>{0x81, 0x01, 0x90});
  const auto dates_nil = testing_tools::zstd_compress(std::vector<std::uint8_t>{0xc0});
  struct File {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    DictionaryPaths dictionaries;
    std::string message;
  } cases[] = {
      {"earlier pair's header",
       {{"a.header.riv.1", id_not_text}, {"b.header.riv.1", not_a_map}},
       {},
       "MSGPACKERR invalid type: integer `1`, expected a string"},
      {"later pair's header",
       {{"b.header.riv.1", not_a_map}, {"c.header.riv.1", id_not_text}},
       {},
       "MSGPACKERR invalid type: sequence, expected a map"},
      {"dates index before headers",
       {{"a.header.riv.1", not_a_map}, {"games.dates.riv.1", dates_nil}},
       {},
       "MSGPACKERR invalid type: unit value, expected a map"},
      {"data file names before headers",
       {{"a.header.riv.1", not_a_map}, {"0plain", {1}}},
       {},
       "IO/ERR tape data file name holds no \".\": "},
      {"dictionary before its own header",
       {{"a.header.riv.1", not_a_map}},
       {{"a", "/"}},
       "IO/ERR Is a directory (os error 21)"},
      {"earlier header before a later dictionary",
       {{"a.header.riv.1", not_a_map}},
       {{"b", "/"}},
       "MSGPACKERR invalid type: sequence, expected a map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_tools::TempFolder folder("first-failure");
    const std::string dir = folder.path();
    // Every case starts from three good tapes a, b and c; the case's files then overwrite some of
    // their headers or add files.
    for (const std::string& name : {std::string("a"), std::string("b"), std::string("c")}) write_as(labelled_tape(name), dir, name + ".header.riv.1", name + ".riv.1");
    for (const File& file : c.files) testing_tools::write_file(dir + "/" + file.name, file.bytes);
    // In the names case, 0plain sorts before a.riv.1, so it falls inside the three pairs instead
    // of being a leftover fourth data file. The dictionary path / is a directory: a's dictionary
    // loads before a's entities are taken, while b's dictionary comes after pair a has already
    // failed.
    auto loaded = MultiDatabase::from_folder(dir, c.dictionaries, 30);
    ASSERT_FALSE(loaded.has_value());
    // This uses starts_with because the name error goes on with the file's path.
    EXPECT_TRUE(loaded.error().message().starts_with(c.message)) << loaded.error().message();
  }
}

class EntityStoreQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
    EntityArchive archive;
    archive.put("team", "t1", 100, {{"name", "Crabs"}});
    archive.put("team", "t2", 100, {{"name", "Lovers"}});
    // Second versions, which the type's cache and the level behind it keep
    // and share.
    archive.put("team", "t1", 200, {{"name", "Crabs II"}});
    archive.put("team", "t2", 200, {{"name", "Lovers II"}});
    // A type with no entities, so all_ids answers with an empty list rather than a missing type.
    archive.declare_type("nobody");
    archive.put("game_updates", "g1", 100, {{"id", "g1"}});
    archive.put("game_updates", "g2", 100, {{"id", "g2"}});
    // Date 3 lists g2 before g1, against id order; date 4 holds g1 with no start.
    archive.add_date({3, 12, std::nullopt,
                      {{"g2", "1970-01-01T00:00:00Z", std::nullopt}, {"g1", "1970-01-01T00:00:00.000000001Z", "2020-01-01T00:00:00Z"}}});
    archive.add_date({4, 12, std::nullopt, {{"g1", std::nullopt, "2020-01-01T00:00:00Z"}}});
    archive.write(dir_);
    // Caches of one version, so that versions move between each type's
    // cache and the versions kept behind it, whose budget the types share.
    auto store = MultiDatabase::from_folder(dir_, {}, 1, 1 << 20);
    ASSERT_TRUE(store.has_value()) << store.error().message();
    store_ = std::move(*store);
  }
  // Declared before store_, so it outlives store_, whose tapes were opened from it.
  testing_tools::TempFolder folder_{"queries"};
  std::string dir_;
  MultiDatabase store_;
};

TEST_F(EntityStoreQueries, TypesMatchExactly) {
  // Type names are compared as given: Team is not team.
  EXPECT_EQ(store_.get_entity("Team", "t1", 100).error().message(), "entity type not found");
  EXPECT_EQ(store_.get_entity("team", "t1", 100)->data["name"], "Crabs");
  EXPECT_EQ(store_.get_entity("team", "t9", 100).error().message(), "entity not found");
  EXPECT_TRUE(store_.all_ids("nobody")->empty());
  EXPECT_EQ(store_.all_ids("team")->size(), 2u);
  // One missing id fails the whole call rather than giving a shorter list.
  EXPECT_EQ(store_.get_entities("team", {"t1", "t9"}, 100).error().message(), "entity not found");
}

TEST_F(EntityStoreQueries, GamesOfADateKeepTheIndexOrder) {
  // Rows follow the index order, g2 then g1, and each row's data is the game's document as of 100.
  auto games = store_.games_by_date_and_time(GameDate{3, 12, std::nullopt}, 100);
  ASSERT_TRUE(games.has_value());
  ASSERT_EQ(games->size(), 2u);
  std::string text;
  (*games)[0].append_json(text);
  EXPECT_EQ(text, R"({"gameId":"g2","startTime":"1970-01-01T00:00:00Z","endTime":null,"data":{"id":"g2"}})");
  EXPECT_EQ((*games)[1].game_id, "g1");
  // A date absent from the index gives an empty list, not an error.
  EXPECT_TRUE(store_.games_by_date_and_time(GameDate{9, 9, std::nullopt}, 100)->empty());
}

TEST_F(EntityStoreQueries, GamesAfterAMomentLeaveOutAbsentAndEqualStarts) {
  // g2 starts exactly at this moment and date 4's g1 has no start, so only g1 remains; this row's
  // data holds the date, not the game's document.
  auto rows = store_.games_with_date(platform::time::UtcDateTime{0, 0});
  ASSERT_EQ(rows.size(), 1u);
  std::string text;
  rows[0].append_json(text);
  EXPECT_EQ(text,
            R"({"gameId":"g1","startTime":"1970-01-01T00:00:00.000000001Z","endTime":"2020-01-01T00:00:00Z","data":{"day":3,"season":12}})");
  EXPECT_EQ(store_.games_with_date(platform::time::UtcDateTime{-1, 0}).size(), 3u);
}

TEST(EntityStoreWithoutGames, GamesOfADateNeedTheGameUpdatesTape) {
  testing_tools::TempFolder folder("no-games");
  const std::string dir = folder.path();
  EntityArchive archive;
  archive.put("team", "t1", 100, {{"name", "Crabs"}});
  archive.write(dir);
  auto store = MultiDatabase::from_folder(dir, {}, 30);
  ASSERT_TRUE(store.has_value());
  // Games of a date are read from the game_updates tape, so without it the call fails as a missing
  // type.
  EXPECT_EQ(store->games_by_date_and_time(GameDate{1, 1, std::nullopt}, 0).error().message(), "entity type not found");
}

// Entities are read without waiting only when the type's lock is free and
// no version needs a rebuild: a cached version, or the base document before
// the first row; otherwise the caller is told to take the usual way.
TEST(EntityStoreReady, ReadsOnlyWhatNeedsNeitherWaitingNorRebuilding) {
  testing_tools::TempFolder folder("ready");
  const std::string dir = folder.path();
  EntityArchive archive;
  archive.put("team", "t1", 100, {{"name", "Crabs"}});
  archive.put("team", "t1", 200, {{"name", "Crabs II"}});
  archive.write(dir);
  auto loaded = MultiDatabase::from_folder(dir, {}, 30);
  ASSERT_TRUE(loaded.has_value());
  const MultiDatabase& store = *loaded;
  // Checks that a ready read gives the same document and valid_from as the ordinary read at the
  // same time.
  auto same = [&](std::uint32_t at) {
    auto ready = store.try_ready_entities("team", {"t1"}, at);
    ASSERT_TRUE(ready.has_value() && ready->has_value());
    ASSERT_EQ((*ready)->size(), 1u);
    EXPECT_EQ((*ready)->front()->data, store.get_entity("team", "t1", at)->data);
    EXPECT_EQ((*ready)->front()->valid_from, store.get_entity("team", "t1", at)->valid_from);
  };
  same(50);                                                  // before the first row: the base
  EXPECT_FALSE(store.try_ready_entities("team", {"t1"}, 150));  // the first version is read from its row
  EXPECT_FALSE(store.try_ready_entities("team", {"t1"}, 300));  // not cached yet
  // The ordinary read at 300 rebuilds this version and caches it, which lets the next ready read
  // succeed.
  ASSERT_TRUE(store.get_entity("team", "t1", 300).has_value());
  same(300);
  // With the lock free, lookup failures come back as an error inside the outer value, not as the
  // answer that sends the caller the usual way.
  EXPECT_EQ(store.try_ready_entities("Team", {"t1"}, 300)->error().message(), "entity type not found");
  EXPECT_EQ(store.try_ready_entities("team", {"t1", "t9"}, 300)->error().message(), "entity not found");

  // While another thread holds the type's lock, nothing is read.
  std::promise<void> held;
  std::promise<void> release;
  // The held promise makes sure the lock is taken before the check, and release keeps it held
  // until the check is done.
  std::thread holder([&] {
    std::lock_guard lock(store.tapes().at("team")->mutex);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  EXPECT_FALSE(store.try_ready_entities("team", {"t1"}, 300));
  release.set_value();
  holder.join();
  // Once the holder lets go, the cached version is ready again.
  same(300);
}

// A version the entity cache let go, but which is kept behind it, needs no
// rebuild either.
TEST(EntityStoreReady, VersionsKeptBehindTheCacheAreReady) {
  testing_tools::TempFolder folder("ready-kept");
  EntityArchive archive;
  for (const char* id : {"t1", "t2"}) {
    archive.put("team", id, 100, {{"name", id}});
    archive.put("team", id, 200, {{"name", std::string(id) + " II"}});
  }
  archive.write(folder.path());
  auto loaded = MultiDatabase::from_folder(folder.path(), {}, 1, 1 << 20);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_TRUE(loaded->get_entity("team", "t1", 300).has_value());
  ASSERT_TRUE(loaded->get_entity("team", "t2", 300).has_value());  // t1 leaves the cache of one
  // t1 has left the single-version cache but is kept behind it under the 1 MiB budget, so both ids
  // are ready, in the order asked.
  auto ready = loaded->try_ready_entities("team", {"t1", "t2"}, 300);
  ASSERT_TRUE(ready.has_value() && ready->has_value());
  ASSERT_EQ((*ready)->size(), 2u);
  EXPECT_EQ((*ready)->front()->data["name"], "t1 II");
  EXPECT_EQ((*ready)->back()->data["name"], "t2 II");
}

TEST_F(EntityStoreQueries, ConcurrentQueriesOnSameAndDifferentTypes) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Eight threads of 300 queries each; (t + i) % 5 gives every thread every kind of query over its
  // run.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // The times 50, 100 and 150 fall before the first version, at it and between the two, so
        // single-version caches keep changing.
        std::uint32_t at = static_cast<std::uint32_t>(50 + (i % 3) * 50);
        bool ok = true;
        switch ((t + i) % 5) {
          case 0: ok = store_.get_entity("team", i % 2 ? "t1" : "t2", at).has_value(); break;
          case 1: ok = !store_.get_entity("team", "missing", at).has_value(); break;
          case 2: ok = store_.games_by_date_and_time(GameDate{3, 12, std::nullopt}, at).has_value(); break;
          case 3: {
            // Asks for a page of one from two ids; the check expects one id left in paging.ids
            // afterwards.
            InternalPaging paging{{"t1", "t2"}, {}, EntitiesPaging{at}};
            ok = store_.fetch_page("team", paging, 1).has_value() && paging.ids.size() == 1;
            break;
          }
          case 4: {
            // A version shared by every thread: each writes it and asks its
            // size, which the first to ask counts.
            auto shared = store_.read_entity("team", i % 2 ? "t1" : "t2", 250);
            std::string text;
            if (shared) shared->append_json(text);
            ok = shared.has_value() && shared->json_size() == text.size();
            break;
          }
        }
        if (!ok) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // After all the concurrent traffic, the first version still reads as it was written.
  EXPECT_EQ(store_.get_entity("team", "t1", 100)->data["name"], "Crabs");
}

}  // namespace
}  // namespace tovrel::entity_store
