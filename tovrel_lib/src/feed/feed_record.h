// FeedRecord: one stored feed event, the decompressed bytes of one Zstandard
// frame of the feed data file (compressed with the feed dictionary). Fields
// follow each other without gaps; integers are big-endian.
//
//   id            16 bytes   only when the EventKey's phase is 13
//   category       1         signed 8-bit
//   type           2         signed 16-bit
//   day            2         signed 16-bit
//   D              2         description length, unsigned 16-bit
//   description    D         UTF-8 text
//   P              1         player count
//   players      2 x P       player indices, unsigned 16-bit
//   T              1         team count
//   teams          T         team indices, unsigned 8-bit
//   G              1         game count
//   games        2 x G       game indices, unsigned 16-bit
//   metadata     the rest    one MessagePack value (later bytes ignored)
//
// Example, phase 2: 00 00 01 00 05 00 02 68 69 01 00 03 00 00 80 is category
// 0, type 1, day 5, description "hi", player index 3, no teams, no games,
// metadata {}.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "platform/uuid/uuid.h"
#include "tovrel_lib/src/err.h"

namespace tovrel::feed {

// Events of this phase carry their own id; all others have the nil UUID.
inline constexpr std::uint8_t kPhaseWithEventId = 13;

struct FeedRecord {
  platform::Uuid id;
  std::int8_t category = 0;
  std::int16_t type = 0;
  std::int16_t day = 0;
  std::string description;
  std::vector<std::uint16_t> players;
  std::vector<std::uint8_t> teams;
  std::vector<std::uint16_t> games;
  platform::json::Json metadata;
};

// Fails with IOError "failed to fill whole buffer" when the bytes end inside
// a fixed field or list, with IOError (invalid data) for a description that
// is not UTF-8, and with MsgPackError when the metadata is missing or cannot
// be converted to JSON.
Result<FeedRecord> decode_feed_record(std::span<const std::uint8_t> bytes, bool has_id);

}  // namespace tovrel::feed
