// The feed index file and the two in-memory indexes built from it.
//
// The file is a Zstandard stream (no dictionary) whose decompressed bytes are
// 10-byte records, one per event, in the order of the events' stored records
// in the feed data file:
//
//   offset 0, 8 bytes  EventKey
//   offset 8, 2 bytes  length, unsigned 16-bit big-endian
//
// The lengths are shifted by one record: record 0's length is the offset at
// which event 0's stored record begins, and record i+1's length is the byte
// length of event i's stored record. The last event's length is stored
// nowhere; its record runs to the end of the data file. So with running sums
// S_i = L_0 + ... + L_i, event i occupies [S_i, S_(i+1)) and the last event
// [S_last, end of file), written as end 0.
//
// The stream is read until it ends or fails: a partial last record or a
// damaged stream ends the index there, keeping the records before it.
//
// Key index: EventKey -> byte range, a later record with an equal key taking
// the new range. Time index: TimeKey of the key instant -> EventKey, so one
// event per second, the later in index order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bytemap/fixed_key_map.h"
#include "platform/io/byte_source.h"
#include "tovrel_lib/src/feed/event_key.h"

namespace tovrel::feed {

inline constexpr std::size_t kIndexRecordSize = 10;

// A stored record's bytes in the feed data file: [start, end), or from start
// to the end of the file when end is 0.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

using KeyIndex = platform::FixedKeyMap<kEventKeySize, ByteRange>;
using TimeIndex = platform::FixedKeyMap<kTimeKeySize, EventKey>;

struct FeedIndexes {
  KeyIndex keys;
  TimeIndex times;
};

// Reads index records from the decompressed stream until it ends or fails;
// never fails itself.
FeedIndexes read_feed_index(platform::ByteSource& decompressed);

}  // namespace tovrel::feed
