// Test helper: a feed written to a temporary directory from a FeedContents, and
// the store loaded from it.
#pragma once

#include <string>

#include "testing/feed/feed_writer.h"
#include "testing/common/temp_folder.h"
#include "tovrel_lib/src/feed/feed_database.h"

namespace tovrel::feed {

using testing_tools::feed::event_key;
using testing_tools::feed::test_uuid;

// Tags of test UUIDs by kind.
inline constexpr std::uint8_t kTeamTag = 1;
inline constexpr std::uint8_t kPlayerTag = 2;
inline constexpr std::uint8_t kGameTag = 3;

class FeedFixture {
 public:
  testing_tools::feed::FeedContents contents;
  testing_tools::feed::FeedFiles files;

  // Adds an event with the given key and fields; returns the key.
  testing_tools::feed::EventKey add(testing_tools::feed::EventKey key, testing_tools::feed::RecordFields fields = {}) {
    contents.events.push_back({key, std::move(fields)});
    return key;
  }
  static testing_tools::feed::RecordFields category(std::int8_t value) {
    testing_tools::feed::RecordFields fields;
    fields.category = value;
    return fields;
  }
  // A record naming a player index that the id table does not hold, so that
  // reading it fails.
  static testing_tools::feed::RecordFields unreadable() {
    testing_tools::feed::RecordFields fields;
    fields.players = {60000};
    return fields;
  }

  void write() { files = testing_tools::feed::write_feed(dir_.path(), contents); }
  Result<FeedDatabase> open(std::size_t cache_size = 50) const {
    return FeedDatabase::from_files(files.index, files.path, files.dict, files.id_table, files.tag_table, cache_size);
  }
  FeedDatabase load(std::size_t cache_size = 50) {
    write();
    auto db = open(cache_size);
    if (!db.has_value()) throw std::runtime_error("fixture feed did not load: " + db.error().message());
    return std::move(db).value();
  }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  testing_tools::TempFolder dir_;
};

inline std::span<const std::uint8_t> as_span(const testing_tools::feed::EventKey& key) { return key; }

}  // namespace tovrel::feed
