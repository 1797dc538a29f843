/*
 * Builds a dates index as zstd-compressed MessagePack: one map from a date key to an array of
 * games, where each game is [id, start, end] and nil marks an absent time. Each date's `form`
 * chooses its key: an array [day, season, tournament or nil], a map keyed by the names "day",
 * "season", "tournament", or a map keyed by the integers 0, 1, 2. Both map forms omit the
 * tournament entry when it is absent.
 */
#include "testing/entity_store/dates_writer.h"

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include "testing/common/compress.h"

namespace testing_entity_store {

namespace {

using Packer = msgpack::packer<msgpack::sbuffer>;

void pack_text(Packer& packer, const std::string& text) {
  // String header with a 32-bit length, then the raw bytes.
  packer.pack_str(static_cast<std::uint32_t>(text.size()));
  packer.pack_str_body(text.data(), static_cast<std::uint32_t>(text.size()));
}

void pack_optional_text(Packer& packer, const std::optional<std::string>& text) {
  if (text) {
    pack_text(packer, *text);
  } else {
    packer.pack_nil();
  }
}

void pack_key(Packer& packer, const IndexedDate& date) {
  switch (date.form) {
    case DateKeyForm::Array:
      packer.pack_array(3);
      packer.pack_int32(date.day);
      packer.pack_int32(date.season);
      if (date.tournament) {
        packer.pack_int32(*date.tournament);
      } else {
        packer.pack_nil();
      }
      return;
    case DateKeyForm::MapNames:
    case DateKeyForm::MapNumbers: {
      bool names = date.form == DateKeyForm::MapNames;
      // Without a tournament the loop stops after two entries, so value_or(0) is never written;
      // for example, {"day": 5, "season": 2}.
      packer.pack_map(date.tournament ? 3 : 2);
      const char* keys[] = {"day", "season", "tournament"};
      std::int32_t values[] = {date.day, date.season, date.tournament.value_or(0)};
      for (int i = 0; i < (date.tournament ? 3 : 2); ++i) {
        if (names) {
          pack_text(packer, keys[i]);
        } else {
          // Integer keys 0, 1 and 2 follow the same order as the names: day, season, tournament.
          packer.pack_uint8(static_cast<std::uint8_t>(i));
        }
        packer.pack_int32(values[i]);
      }
      return;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> dates_index_msgpack(const std::vector<IndexedDate>& dates) {
  msgpack::sbuffer buffer;
  Packer packer(buffer);
  // The entry count is dates.size(); dates with equal keys are written as separate entries.
  packer.pack_map(static_cast<std::uint32_t>(dates.size()));
  for (const IndexedDate& date : dates) {
    pack_key(packer, date);
    packer.pack_array(static_cast<std::uint32_t>(date.games.size()));
    for (const IndexedGame& game : date.games) {
      packer.pack_array(3);
      pack_text(packer, game.id);
      pack_optional_text(packer, game.start);
      pack_optional_text(packer, game.end);
    }
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
  return std::vector<std::uint8_t>(bytes, bytes + buffer.size());
}

void write_dates_index(const std::string& path, const std::vector<IndexedDate>& dates) {
  testing_tools::write_file(path, testing_tools::zstd_compress(dates_index_msgpack(dates)));
}

}  // namespace testing_entity_store
