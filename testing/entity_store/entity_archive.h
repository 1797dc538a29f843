// Builds a whole tapes directory from documents: every version of every
// entity is stated as a complete document at a time, and written as a
// whole-document patch record. With the dates index and the stream world
// below, a test, the demo archive or a benchmark states a complete archive
// in a few lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/entity_store/dates_writer.h"

namespace testing_entity_store {

using Json = nlohmann::ordered_json;

class EntityArchive {
 public:
  // Adds a version of an entity; versions may be added in any time order.
  void put(const std::string& type, const std::string& id, std::uint32_t time, Json document);
  // Makes sure a type has a tape even when it holds no entity.
  void declare_type(const std::string& type);
  // Entities of this type are written with checkpoints every `every` rows.
  void set_checkpoint_every(const std::string& type, std::uint32_t every);
  // Records of this type are compressed with a dictionary trained from them
  // (written as <dictionaries>/<type>.dict by write()).
  void use_dictionary(const std::string& type);
  void add_date(IndexedDate date) { dates_.push_back(std::move(date)); }

  // Writes <tapes>/<type>.header.riv.1 and <tapes>/<type>.riv.1 for every
  // type, <tapes>/games.dates.riv.1 when dates were added, and the
  // dictionaries into `dictionaries` (which must exist when any is used).
  void write(const std::string& tapes, const std::string& dictionaries = "") const;

 private:
  struct Version {
    std::uint32_t time;
    Json document;
  };
  struct Tape {
    std::map<std::string, std::vector<Version>> entities;
    std::uint32_t checkpoint_every = 0;  // 0: no checkpoints written
    bool dictionary = false;
  };
  std::map<std::string, Tape> tapes_;
  std::vector<IndexedDate> dates_;
};

inline constexpr const char* kNilId = "00000000-0000-0000-0000-000000000000";

// A small consistent world for the stream document at `time`: a sim in
// season 12 on day 3, its season and standings, one league with one
// subleague, one division and its tiebreakers, two teams, a stadium, a boss
// fight, the temporal, sunsun and community chest singletons, empty
// tournament and playoff tapes, and two games on day 3 and one on day 4 in
// the game_updates tape and the dates index.
void add_stream_world(EntityArchive& archive, std::uint32_t time);

}  // namespace testing_entity_store
