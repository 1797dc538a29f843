#include "tovrel_lib/src/feed/indexed_tag_table.h"

#include <gtest/gtest.h>

#include "testing/feed/feed_writer.h"

namespace tovrel::feed {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_tools::feed::event_key;

// The index records of the events at times 10, 20, ..., 10 * count.
std::vector<KeyIndex::Entry> records_of_times(std::uint32_t count) {
  std::vector<KeyIndex::Entry> records;
  for (std::uint32_t i = 1; i <= count; ++i) records.push_back({event_key(1, 1, 10 * i), KeyIndex::pack(i, 1)});
  return records;
}

Bytes bytes(const EventKey& key) { return {key.begin(), key.end()}; }

// A list yields every key as stored, in stored order, and the place of each
// key the index holds, whether the list ascends, jumps back, repeats keys or
// names keys the index lacks or of other lengths.
TEST(IndexedTagListTest, YieldsTheStoredKeysWithTheirPlaces) {
  const std::vector<KeyIndex::Entry> records = records_of_times(20000);
  KeyIndex keys = KeyIndex::build(records);
  std::vector<Bytes> stored;
  // Every key of the index and the gaps between them, at growing strides
  // (the next key, keys further on and past the end; steps of one, two and
  // three bytes).
  for (std::uint32_t stride : {5, 10, 30, 70, 330, 1290, 90010}) {
    for (std::uint32_t time = 0; time <= 200020; time += stride) stored.push_back(bytes(event_key(1, 1, time)));
  }
  stored.push_back(bytes(event_key(1, 1, 20)));     // back to the start
  stored.push_back(bytes(event_key(1, 1, 20)));     // twice
  stored.push_back(bytes(event_key(1, 1, 25)));     // no such event
  stored.push_back(Bytes{1, 1, 0, 0, 0});           // too short for a time
  stored.push_back(Bytes{1, 1, 0, 0, 0, 50, 0, 5, 9});  // nine bytes
  stored.push_back(bytes(event_key(1, 1, 200000)));  // the last entry
  stored.push_back(Bytes{});
  // As stored, and with the keys of other lengths left out (a list of
  // 8-byte keys only is indexed on a path of its own).
  for (bool only_event_keys : {false, true}) {
    SCOPED_TRACE(only_event_keys ? "8-byte keys only" : "keys of any length");
    std::vector<Bytes> listed;
    for (const Bytes& key : stored)
      if (!only_event_keys || key.size() == kEventKeySize) listed.push_back(key);
    testing_tools::feed::TagTableContents contents;
    contents.teams = {{4, listed}};
    Bytes encoded = testing_tools::feed::encode_tag_table(contents);
    platform::MemorySource source(encoded);
    auto decoded = read_tag_table(source);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    const TagList expected = *decoded->teams.find(4);

    IndexedTagTable table = index_tag_table(std::move(decoded).value(), records);
    ASSERT_NE(table.teams.find(4), nullptr);
    EXPECT_EQ(table.teams.find(5), nullptr);
    const IndexedTagList& list = *table.teams.find(4);
    ASSERT_EQ(list.size(), expected.size());
    IndexedTagList::Reader reader(list, keys);
    std::vector<IndexedKey> read;
    while (!reader.done()) read.push_back(reader.next());
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(read[i].key.bytes, expected[i].bytes) << i;
      EXPECT_EQ(read[i].key.size, expected[i].size) << i;
      EXPECT_EQ(read[i].position, read[i].key.is_event_key() ? keys.position_of(read[i].key.event_key()) : std::nullopt)
          << i;
    }
    EXPECT_EQ(read[only_event_keys ? list.size() - 1 : list.size() - 2].position, 19999u);

    // Passing over blocks lands where reading them would; each block knows the
    // earliest instant among its keys that have one.
    for (std::size_t skip_every : {1, 2, 3}) {
      IndexedTagList::Reader skipping(list, keys);
      std::size_t at = 0;
      while (!skipping.done()) {
        if (skipping.at_block_start()) {
          std::optional<std::uint32_t> earliest;
          for (std::size_t i = at; i < std::min(at + 128, expected.size()); ++i) {
            if (!expected[i].has_time_value()) continue;
            std::uint32_t instant = time_value(expected[i].bytes);
            earliest = earliest ? std::min(*earliest, instant) : instant;
          }
          EXPECT_EQ(skipping.block_earliest(), earliest) << at;
          if (at / 128 % skip_every == 0) {
            skipping.skip_block();
            at = std::min(at + 128, expected.size());
            continue;
          }
        }
        IndexedKey got = skipping.next();
        EXPECT_EQ(got.key.bytes, expected[at].bytes) << at;
        EXPECT_EQ(got.position, read[at].position) << at;
        ++at;
      }
      EXPECT_EQ(at, expected.size());
    }

    // An empty index holds none of them.
    KeyIndex none;
    platform::MemorySource again(encoded);
    IndexedTagTable unplaced = index_tag_table(std::move(read_tag_table(again)).value(), {});
    const IndexedTagList& all_elsewhere = *unplaced.teams.find(4);
    IndexedTagList::Reader unplaced_reader(all_elsewhere, none);
    for (std::size_t i = 0; i < all_elsewhere.size(); ++i) {
      ASSERT_FALSE(unplaced_reader.done());
      IndexedKey got = unplaced_reader.next();
      EXPECT_EQ(got.key.bytes, expected[i].bytes) << i;
      EXPECT_EQ(got.position, std::nullopt) << i;
    }
  }
}

}  // namespace
}  // namespace tovrel::feed
