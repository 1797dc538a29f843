/*
 * Collects entity versions per type in memory and writes them out as tape files, an optional
 * per-type dictionary file and a games-by-date index. Callers first use put, declare_type,
 * set_checkpoint_every, use_dictionary and add_date, then call write once; write reads only the
 * accumulated state. add_stream_world fills an archive with a small world whose game documents
 * agree with its date entries.
 */
#include "testing/entity_store/entity_archive.h"

#include <algorithm>

#include "testing/common/compress.h"
#include "testing/tape/tape_writer.h"

namespace testing_entity_store {

// The type's tape and the entity's version list are created on first use; versions are appended in
// call order and only sorted by time in write.
void EntityArchive::put(const std::string& type, const std::string& id, std::uint32_t time, Json document) {
  tapes_[type].entities[id].push_back({time, std::move(document)});
}

// operator[] inserts an empty Tape, so write still emits a header and a data file for this type.
void EntityArchive::declare_type(const std::string& type) { tapes_[type]; }

void EntityArchive::set_checkpoint_every(const std::string& type, std::uint32_t every) {
  tapes_[type].checkpoint_every = every;
}

void EntityArchive::use_dictionary(const std::string& type) { tapes_[type].dictionary = true; }

// Types are written in name order, because tapes_ is a std::map, and within a type the entities
// are written in id order.
void EntityArchive::write(const std::string& tapes, const std::string& dictionaries) const {
  for (const auto& [type, tape] : tapes_) {
    testing_tape::Bytes dictionary;
    if (tape.dictionary) {
      // The samples are the MessagePack packings of every version's document, taken in entity id
      // order and then put order.
      std::vector<std::vector<std::uint8_t>> samples;
      for (const auto& [id, versions] : tape.entities)
        for (const Version& version : versions) samples.push_back(testing_tape::pack_json(version.document));
      // Raw-content dictionaries need no minimum sample count.
      for (const auto& sample : samples) dictionary.insert(dictionary.end(), sample.begin(), sample.end());
      // Truncation keeps the first 65536 bytes of the concatenation, so later entities contribute
      // nothing once earlier ones fill it.
      if (dictionary.size() > 65536) dictionary.resize(65536);
      // A type marked for a dictionary but holding no versions still gets the two-byte dictionary
      // "{}".
      if (dictionary.empty()) dictionary = {'{', '}'};
      testing_tools::write_file(dictionaries + "/" + type + ".dict", dictionary);
    }
    // Types without a dictionary hand the writer an empty Bytes.
    testing_tape::TapeWriter writer(dictionary);
    for (const auto& [id, versions] : tape.entities) {
      testing_tape::Entity& entity = writer.entity(id);
      // Zero, the default, leaves the entity's checkpoint setting as the writer set it.
      if (tape.checkpoint_every != 0) entity.checkpoint_every = tape.checkpoint_every;
      // write is const, so the versions are copied before sorting; stable_sort keeps put order
      // among equal times, e.g. two puts at time 5 stay in call order.
      std::vector<Version> ordered = versions;
      std::stable_sort(ordered.begin(), ordered.end(),
                       [](const Version& a, const Version& b) { return a.time < b.time; });
      for (const Version& version : ordered)
        writer.version(entity, version.time, testing_tape::Record().whole(version.document));
    }
    // The dictionary lives in its own directory, never among the tapes.
    testing_tools::write_file(tapes + "/" + type + ".header.riv.1", writer.header_file());
    testing_tools::write_file(tapes + "/" + type + ".riv.1", writer.data_file());
  }
  // The index file is written only when add_date was called at least once.
  if (!dates_.empty()) write_dates_index(tapes + "/games.dates.riv.1", dates_);
}

void add_stream_world(EntityArchive& archive, std::uint32_t time) {
  // Singleton documents (sim, temporal, sunsun, communitychestprogress) use kNilId as their entity
  // id.
  archive.put("sim", kNilId, time, {{"id", "thisidisstaticyo"}, {"season", 12}, {"day", 3}, {"phase", 2}});
  archive.put("season", "season-12", time,
              {{"id", "season-12"}, {"seasonNumber", 12}, {"standings", "standings-12"}});
  archive.put("standings", "standings-12", time, {{"id", "standings-12"}, {"wins", {{"team-1", 3}}}});
  archive.put("league", "league-1", time,
              {{"id", "league-1"}, {"subleagues", {"sub-1"}}, {"tiebreakers", "tb-1"}});
  archive.put("subleague", "sub-1", time, {{"id", "sub-1"}, {"divisions", {"div-1"}}});
  archive.put("division", "div-1", time, {{"id", "div-1"}, {"teams", {"team-1", "team-2"}}});
  archive.put("tiebreakers", "tb-1", time, {{"id", "tb-1"}, {"order", {"team-1", "team-2"}}});
  archive.put("team", "team-1", time, {{"id", "team-1"}, {"nickname", "Crabs"}});
  archive.put("team", "team-2", time, {{"id", "team-2"}, {"nickname", "Lovers"}});
  archive.put("stadium", "stadium-1", time, {{"id", "stadium-1"}, {"teamId", "team-1"}});
  archive.put("bossfight", "fight-1", time, {{"id", "fight-1"}, {"homeHp", "10"}, {"awayHp", "5"}});
  archive.put("temporal", kNilId, time, {{"doc", {{"gamma", 1}}}});
  archive.put("sunsun", kNilId, time, {{"current", 7}});
  archive.put("communitychestprogress", kNilId, time, {{"progress", "0.5"}});
  archive.declare_type("tournament");
  archive.declare_type("playoffs");
  archive.declare_type("playoffround");
  archive.declare_type("playoffmatchup");
  archive.put("game_updates", "game-1", time, {{"id", "game-1"}, {"day", 3}, {"homeTeam", "team-1"}});
  archive.put("game_updates", "game-2", time, {{"id", "game-2"}, {"day", 3}, {"homeTeam", "team-2"}});
  archive.put("game_updates", "game-3", time, {{"id", "game-3"}, {"day", 4}, {"homeTeam", "team-1"}});
  // Fields in order: day 3, season 12, no tournament, then the game entries; the key form keeps
  // its default, Array.
  archive.add_date({3, 12, std::nullopt,
                    {{"game-1", "2020-09-03T17:00:00Z", "2020-09-03T17:30:00Z"}, {"game-2", "2020-09-03T17:00:00Z", std::nullopt}}});
  archive.add_date({4, 12, std::nullopt, {{"game-3", std::nullopt, std::nullopt}}});
}

}  // namespace testing_entity_store
