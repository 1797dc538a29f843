#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tovrel_lib/src/feed/feed_database.h"
#include "tovrel_lib/src/feed/feed_fixture.h"

namespace tovrel::feed {
namespace {

using platform::time::UtcDateTime;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing_tools::feed::EventKey;

// Events in these tests are told apart by their `day`, set to a label.
testing_tools::feed::RecordFields labelled(int label, std::int8_t category = 0) {
  testing_tools::feed::RecordFields fields;
  fields.day = static_cast<std::int16_t>(label);
  fields.category = category;
  return fields;
}

std::vector<int> labels(const Result<std::vector<FeedEvent>>& events) {
  EXPECT_TRUE(events.has_value()) << events.error().message();
  std::vector<int> out;
  if (events.has_value()) {
    for (const FeedEvent& event : *events) out.push_back(event.day);
  }
  return out;
}

// 2020-09-13T12:00:00Z and friends.
constexpr std::uint32_t kNoon = 1599998400;
constexpr std::uint32_t kHour = 3600;
constexpr std::uint32_t kDay = 86400;

UtcDateTime at(std::uint32_t seconds, std::uint32_t nanos = 0) { return {seconds, nanos}; }

// ---- events_by_phase ----

TEST(EventsByPhaseTest, TakesTheFirstKeysOfThePhaseInKeyOrder) {
  FeedFixture feed;
  feed.add(event_key(5, 2, 10), labelled(10));
  feed.add(event_key(5, 2, 5), labelled(5));
  feed.add(event_key(5, 2, 7), labelled(7));
  feed.add(event_key(5, 3, 1), labelled(-1));
  feed.add(event_key(5, 1, 1), labelled(-2));
  feed.add(event_key(-1, 2, 1), labelled(-3));
  feed.add(event_key(4, 2, 1), labelled(-4));
  FeedDatabase db = feed.load();

  EXPECT_THAT(labels(db.events_by_phase(5, 2, 2)), ElementsAre(5, 7));
  EXPECT_THAT(labels(db.events_by_phase(5, 2, 1000)), ElementsAre(5, 7, 10));
  EXPECT_THAT(labels(db.events_by_phase(-1, 2, 10)), ElementsAre(-3));
  EXPECT_THAT(labels(db.events_by_phase(5, 2, 0)), IsEmpty());
  EXPECT_THAT(labels(db.events_by_phase(7, 7, 10)), IsEmpty());
}

TEST(EventsByPhaseTest, FindsEventsThatShareTheirSecondAndFailsOnABadRecord) {
  FeedFixture feed;
  feed.add(event_key(5, 2, 100, 1), labelled(1));
  feed.add(event_key(5, 2, 100, 2), labelled(2));  // hides the first from the time index
  feed.add(event_key(5, 2, 101), FeedFixture::unreadable());
  FeedDatabase db = feed.load();

  EXPECT_THAT(labels(db.events_by_phase(5, 2, 2)), ElementsAre(1, 2));
  auto failed = db.events_by_phase(5, 2, 3);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().message(), testing::HasSubstr("player index 60000"));
  EXPECT_THAT(labels(db.events_by_phase(5, 2, 2)), ElementsAre(1, 2));  // still usable
}

// ---- events_before ----

TEST(EventsBeforeTest, IncludesTheWholeSecondOfTheQueryTime) {
  FeedFixture feed;
  feed.add(event_key(1, 1, kNoon), labelled(1));
  FeedDatabase db = feed.load();
  EXPECT_THAT(labels(db.events_before(at(kNoon, 500'000'000), 10, kAnyCategory)), ElementsAre(1));
  EXPECT_THAT(labels(db.events_before(at(kNoon), 10, kAnyCategory)), ElementsAre(1));
  EXPECT_THAT(labels(db.events_before(at(kNoon - 1, 999'000'000), 10, kAnyCategory)), IsEmpty());
  EXPECT_THAT(labels(db.events_before(at(kNoon), 0, kAnyCategory)), IsEmpty());
  EXPECT_THAT(labels(db.events_before({-1, 0}, 10, kAnyCategory)), IsEmpty());
}

TEST(EventsBeforeTest, AnHourWithEnoughEventsIsSearchedAlone) {
  FeedFixture feed;
  feed.add(event_key(1, 1, kNoon - kHour), FeedFixture::unreadable());  // another hour: never read
  feed.add(event_key(1, 1, kNoon + 10), labelled(1));
  feed.add(event_key(1, 1, kNoon + 20), labelled(2));
  feed.add(event_key(1, 1, kNoon + 30), labelled(3));  // after the query time
  FeedDatabase db = feed.load();
  EXPECT_THAT(labels(db.events_before(at(kNoon + 25), 2, kAnyCategory)), ElementsAre(2, 1));
  // Asking for more widens to the day and meets the bad record.
  EXPECT_FALSE(db.events_before(at(kNoon + 25), 3, kAnyCategory).has_value());
}

TEST(EventsBeforeTest, CopiesFromWiderPassesCountTowardTheCount) {
  // 3 events in the hour, 8 in the day (those 3 among them), more in the month.
  FeedFixture feed;
  for (int i = 0; i < 3; ++i) feed.add(event_key(1, 1, kNoon + 60 * i), labelled(100 + i));
  for (int i = 0; i < 5; ++i) feed.add(event_key(1, 1, kNoon - kHour * (i + 1)), labelled(200 + i));
  for (int i = 0; i < 5; ++i) feed.add(event_key(1, 1, kNoon - kDay * (i + 1)), labelled(300 + i));
  FeedDatabase db = feed.load();

  // 3 + 8 gathered reach 10: the day's 8 events, newest first.
  EXPECT_THAT(labels(db.events_before(at(kNoon + kHour - 1), 10, kAnyCategory)),
              ElementsAre(102, 101, 100, 200, 201, 202, 203, 204));
  // 3 + 8 fall short of 12: the month is searched as well.
  EXPECT_THAT(labels(db.events_before(at(kNoon + kHour - 1), 12, kAnyCategory)),
              ElementsAre(102, 101, 100, 200, 201, 202, 203, 204, 300, 301, 302, 303));
  // A time before every event widens to the whole index and finds nothing.
  EXPECT_THAT(labels(db.events_before(at(kNoon - 10 * kDay), 10, kAnyCategory)), IsEmpty());
}

TEST(EventsBeforeTest, WidensAcrossYearsAndTheWholeIndex) {
  FeedFixture feed;
  feed.add(event_key(1, 1, 1000), labelled(1));              // 1970
  feed.add(event_key(1, 1, kNoon - 400 * kDay), labelled(2));  // 2019
  FeedDatabase db = feed.load();
  EXPECT_THAT(labels(db.events_before(at(kNoon), 5, kAnyCategory)), ElementsAre(2, 1));
}

TEST(EventsBeforeTest, FiltersByCategoryAndCountsOnlyMatches) {
  FeedFixture feed;
  feed.add(event_key(1, 1, kNoon + 1), labelled(1, 7));
  feed.add(event_key(1, 1, kNoon + 2), labelled(2, 3));
  feed.add(event_key(1, 1, kNoon - kHour), labelled(3, 7));
  FeedDatabase db = feed.load();
  EXPECT_THAT(labels(db.events_before(at(kNoon + 10), 2, 7)), ElementsAre(1, 3));
  EXPECT_THAT(labels(db.events_before(at(kNoon + 10), 2, 3)), ElementsAre(2));
  EXPECT_THAT(labels(db.events_before(at(kNoon + 10), 2, 99)), IsEmpty());
  EXPECT_THAT(labels(db.events_before(at(kNoon + 10), 5, kAnyCategory)), ElementsAre(2, 1, 3));
}

TEST(EventsBeforeTest, AnEventHiddenBySameSecondIsNeverReturned) {
  FeedFixture feed;
  feed.add(event_key(1, 1, kNoon, 1), labelled(1));
  feed.add(event_key(1, 1, kNoon, 2), labelled(2));
  FeedDatabase db = feed.load();
  EXPECT_THAT(labels(db.events_before(at(kNoon + 1), 10, kAnyCategory)), ElementsAre(2));
}

// ---- stopping ----

// What a selection told its check: the calls, and the bytes held at the end.
struct Told {
  int calls = 0;
  std::int64_t held = 0;
  int stop_at_call = 0;  // 0: never stop
  StopCheck check() {
    return StopCheck([this](std::int64_t change) {
      held += change;
      return ++calls != stop_at_call;
    });
  }
};

std::int64_t json_sizes(const Result<std::vector<FeedEvent>>& events) {
  std::int64_t size = 0;
  for (const FeedEvent& event : *events) size += static_cast<std::int64_t>(json_size(event));
  return size;
}

// A check hears of every event read and holds the size of what is returned;
// when it says stop, the selection ends there: the unreadable event later in
// the walk is never reached.
TEST(StoppedSelectionTest, EndsAtTheEventWhereItWasToldToStop) {
  FeedFixture feed;
  for (int i = 0; i < 6; ++i) feed.add(event_key(1, 1, kNoon - kHour * i), labelled(i, i % 2 == 0 ? 7 : 0));
  feed.add(event_key(1, 2, kNoon - kDay), FeedFixture::unreadable());  // another phase
  FeedDatabase db = feed.load();

  Told all;
  auto everything = db.events_before(at(kNoon), 3, 7, all.check());  // the day holds 3 of category 7
  EXPECT_THAT(labels(everything), ElementsAre(0, 2, 4));
  EXPECT_EQ(all.held, json_sizes(everything));
  Told phase;
  auto first = db.events_by_phase(1, 1, 3, phase.check());
  EXPECT_EQ(phase.held, json_sizes(first));

  // Asked for more, the hour and the day (1 + 3) are not enough and the
  // month holds the bad record.
  EXPECT_FALSE(db.events_before(at(kNoon), 5, 7).has_value());
  Told stopping{.stop_at_call = 4};
  StopCheck stop = stopping.check();
  auto cut = db.events_before(at(kNoon), 5, 7, stop);
  ASSERT_TRUE(cut.has_value());
  EXPECT_TRUE(stop.stopped());
  EXPECT_EQ(stopping.calls, 4);
  Told stopping_phase{.stop_at_call = 2};
  EXPECT_THAT(labels(db.events_by_phase(1, 1, 10, stopping_phase.check())), SizeIs(2));
}

// ---- events_by_tag_and_time ----

class EventsByTagTest : public testing::Test {
 protected:
  void SetUp() override {
    feed_.contents.ids.teams = {{test_uuid(kTeamTag, 1), 1}, {test_uuid(kTeamTag, 2), 2}};
    feed_.contents.ids.players = {{test_uuid(kPlayerTag, 1), 500}};
    feed_.contents.ids.games = {{test_uuid(kGameTag, 1), 40000}};
  }
  Result<std::vector<FeedEvent>> select(std::uint32_t time, std::uint8_t tag, TagKind kind, std::size_t count,
                                        std::int8_t category = kAnyCategory) {
    return db_->events_by_tag_and_time(at(time), platform::Uuid::from_bytes(test_uuid(tag, 1)), kind, count,
                                       category);
  }
  static std::vector<std::uint8_t> bytes(const EventKey& key) { return {key.begin(), key.end()}; }

  FeedFixture feed_;
  std::optional<FeedDatabase> db_;
};

TEST_F(EventsByTagTest, CutsInStoredOrderThenOrdersNewestFirst) {
  auto k1 = feed_.add(event_key(1, 1, 100), labelled(1));
  auto k2 = feed_.add(event_key(1, 1, 300), labelled(2));
  auto k3 = feed_.add(event_key(1, 1, 200), labelled(3, 5));
  auto k4 = feed_.add(event_key(1, 1, 50), FeedFixture::unreadable());  // never looked at
  feed_.contents.tags.teams = {{1, {bytes(k1), bytes(k2), bytes(k3), bytes(k4)}}};
  db_ = feed_.load();

  EXPECT_THAT(labels(select(250, kTeamTag, TagKind::Team, 2)), ElementsAre(3, 1));
  EXPECT_THAT(labels(select(250, kTeamTag, TagKind::Team, 2, 0)), ElementsAre(1));  // filter after the cut
  EXPECT_THAT(labels(select(250, kTeamTag, TagKind::Team, 2, 5)), ElementsAre(3));
  EXPECT_THAT(labels(select(49, kTeamTag, TagKind::Team, 2)), IsEmpty());
  EXPECT_THAT(labels(select(250, kTeamTag, TagKind::Team, 0)), IsEmpty());
  EXPECT_THAT(labels(select(300, kTeamTag, TagKind::Team, 3)), ElementsAre(2, 3, 1));
  EXPECT_FALSE(select(300, kTeamTag, TagKind::Team, 4).has_value());  // reaches the bad record
}

TEST_F(EventsByTagTest, KeepsDuplicatesAndPutsTheLaterStoredFirstOnTies) {
  auto a = feed_.add(event_key(1, 1, 100, 1), labelled(1));
  auto b = feed_.add(event_key(1, 1, 100, 2), labelled(2));
  feed_.contents.tags.players = {{500, {bytes(a), bytes(b), bytes(a)}}};
  feed_.contents.tags.games = {{40000, {bytes(b)}}};
  db_ = feed_.load();
  EXPECT_THAT(labels(select(100, kPlayerTag, TagKind::Player, 10)), ElementsAre(1, 2, 1));
  EXPECT_THAT(labels(select(100, kGameTag, TagKind::Game, 10)), ElementsAre(2));
}

TEST_F(EventsByTagTest, UnknownUuidsAreNotFoundAndKnownOnesWithoutAListAreEmpty) {
  db_ = feed_.load();
  for (std::size_t count : {0, 10}) {
    auto unknown = db_->events_by_tag_and_time(at(1000), platform::Uuid::from_bytes(test_uuid(kTeamTag, 9)),
                                               TagKind::Team, count, kAnyCategory);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "entity not found");
  }
  // A player UUID is not a team.
  EXPECT_FALSE(select(1000, kPlayerTag, TagKind::Team, 10).has_value());
  EXPECT_THAT(labels(select(1000, kTeamTag, TagKind::Team, 10)), IsEmpty());  // team 1 has no list
}

TEST_F(EventsByTagTest, SkipsKeysWithoutATimeValueAndFailsOnKeysNotInTheIndex) {
  auto k = feed_.add(event_key(1, 1, 100), labelled(1));
  std::vector<std::uint8_t> five{1, 1, 0, 0, 0};
  std::vector<std::uint8_t> seven{1, 1, 0, 0, 0, 50, 0};
  feed_.contents.tags.teams = {{1, {five, bytes(k)}}, {2, {bytes(k), seven}}};
  db_ = feed_.load();
  EXPECT_THAT(labels(select(1000, kTeamTag, TagKind::Team, 1)), ElementsAre(1));  // the short key does not count

  auto missing = db_->events_by_tag_and_time(at(1000), platform::Uuid::from_bytes(test_uuid(kTeamTag, 2)),
                                             TagKind::Team, 10, kAnyCategory);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "entity not found");
  // Cut before the bad key, it is never read.
  EXPECT_THAT(labels(db_->events_by_tag_and_time(at(1000), platform::Uuid::from_bytes(test_uuid(kTeamTag, 2)),
                                                 TagKind::Team, 1, kAnyCategory)),
              ElementsAre(1));
}

// ---- stored, time and key orders that all differ ----

// The selections read as they are documented, by a plain walk over the
// stored events: a key stands for the last event stored under it, and a
// second of the time index for the last event stored in it.
class ReferenceFeed {
 public:
  struct Stored {
    EventKey key;
    int label;
    std::int8_t category;
  };
  explicit ReferenceFeed(std::vector<Stored> events) : events_(std::move(events)) {}

  std::vector<int> by_phase(std::int8_t season, std::uint8_t phase, std::size_t count) const {
    std::map<EventKey, int> keys;
    for (const Stored& e : events_)
      if (season_of(e.key) == season && phase_of(e.key) == phase) keys[e.key] = e.label;
    std::vector<int> out;
    for (const auto& [key, label] : keys)
      if (out.size() < count) out.push_back(label);
    return out;
  }

  std::vector<int> before(std::int64_t time, std::size_t count, std::int8_t category) const {
    if (count == 0) return {};
    std::map<std::uint32_t, EventKey> seconds;
    for (const Stored& e : events_) seconds[time_value(e.key)] = e.key;
    const TimeKey hour = time_key_of(static_cast<std::uint32_t>(time));
    std::vector<std::pair<std::uint32_t, EventKey>> accepted;
    for (std::size_t length = 5;; --length) {
      for (const auto& [second, key] : seconds) {
        const TimeKey at = time_key_of(second);
        if (!std::equal(hour.begin(), hour.begin() + static_cast<std::ptrdiff_t>(length), at.begin())) continue;
        if (second > time) continue;
        if (category == kAnyCategory || last(key).category == category) accepted.emplace_back(second, key);
      }
      if (accepted.size() >= count || length == 0) break;
    }
    std::stable_sort(accepted.begin(), accepted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    accepted.erase(std::unique(accepted.begin(), accepted.end()), accepted.end());
    std::vector<int> out;
    for (auto it = accepted.rbegin(); it != accepted.rend() && out.size() < count; ++it) out.push_back(last(it->second).label);
    return out;
  }

  std::vector<int> by_tag(const std::vector<EventKey>& list, std::int64_t time, std::size_t count,
                          std::int8_t category) const {
    std::vector<std::pair<std::uint32_t, EventKey>> candidates;
    for (const EventKey& key : list)
      if (candidates.size() < count && time_value(key) <= time) candidates.emplace_back(time_value(key), key);
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> out;
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
      if (category == kAnyCategory || last(it->second).category == category) out.push_back(last(it->second).label);
    return out;
  }

 private:
  const Stored& last(const EventKey& key) const {
    const Stored* found = nullptr;
    for (const Stored& e : events_)
      if (e.key == key) found = &e;
    return *found;
  }
  std::vector<Stored> events_;
};

// Three games played at once, each stored whole before the next: stored
// order is not time order. The phase goes 0, 1, then 0 again within the
// season, and a later season holds earlier events: key order is neither.
// Games 0 and 2 play in the same seconds (the later stored with the lower
// last key bytes), one event of each such pair stays out of the time index,
// and one key is stored twice. Every selection answers
// as the plain walk does, over moments across the hours and days of the feed.
TEST(MixedOrdersTest, SelectionsAnswerAsThePlainWalk) {
  FeedFixture feed;
  std::vector<ReferenceFeed::Stored> stored;
  std::vector<EventKey> team_list, player_list;
  auto add = [&](EventKey key, std::int8_t category) {
    int label = static_cast<int>(stored.size());
    feed.add(key, labelled(label, category));
    stored.push_back({key, label, category});
    team_list.push_back(key);
    if (label % 4 == 1) player_list.push_back(key);
  };
  for (int game = 0; game < 3; ++game) {
    for (int play = 0; play < 15; ++play) {
      const auto phase = static_cast<std::uint8_t>(play / 5 % 2);
      const std::uint32_t time = kNoon + static_cast<std::uint32_t>(play) * 1500 + static_cast<std::uint32_t>(game % 2) * 7;
      add(event_key(1, phase, time, static_cast<std::uint16_t>(9 - game)), static_cast<std::int8_t>((game + play) % 3));
    }
  }
  for (int i = 0; i < 4; ++i) add(event_key(2, 0, kNoon - kDay * 3 - kHour * static_cast<std::uint32_t>(i)), 2);
  add(stored[3].key, 1);  // the same key stored again: it now names this event
  feed.contents.ids.teams = {{test_uuid(kTeamTag, 1), 1}};
  feed.contents.ids.players = {{test_uuid(kPlayerTag, 1), 1}};
  auto as_bytes = [](const std::vector<EventKey>& keys) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const EventKey& key : keys) out.emplace_back(key.begin(), key.end());
    return out;
  };
  feed.contents.tags.teams = {{1, as_bytes(team_list)}};
  feed.contents.tags.players = {{1, as_bytes(player_list)}};
  FeedDatabase db = feed.load(/*cache_size=*/2);
  const ReferenceFeed reference(stored);

  for (std::uint8_t phase : {0, 1, 2})
    for (std::size_t count : {1, 7, 100}) {
      SCOPED_TRACE(testing::Message() << "phase " << int{phase} << ", count " << count);
      EXPECT_EQ(labels(db.events_by_phase(1, phase, count)), reference.by_phase(1, phase, count));
    }
  for (int round = 0; round < 2; ++round) {  // the second meets what the first learnt
    std::vector<std::int64_t> moments = {kNoon - kDay * 3 - kHour * 4, kNoon - kDay * 3 - kHour - 1, kNoon - kDay * 3,
                                         kNoon - kDay, kNoon + kDay};
    for (std::int64_t time = kNoon - 100; time < kNoon + 22000; time += 701) moments.push_back(time);
    for (std::int64_t time : moments) {
      for (std::size_t count : {1, 3, 12, 100}) {
        for (std::int8_t category : {kAnyCategory, std::int8_t{1}, std::int8_t{2}}) {
          SCOPED_TRACE(testing::Message() << "time " << time << ", count " << count << ", category " << int{category});
          EXPECT_EQ(labels(db.events_before(at(static_cast<std::uint32_t>(time)), count, category)),
                    reference.before(time, count, category));
          EXPECT_EQ(labels(db.events_by_tag_and_time(at(static_cast<std::uint32_t>(time)),
                                                     platform::Uuid::from_bytes(test_uuid(kTeamTag, 1)), TagKind::Team,
                                                     count, category)),
                    reference.by_tag(team_list, time, count, category));
          EXPECT_EQ(labels(db.events_by_tag_and_time(at(static_cast<std::uint32_t>(time)),
                                                     platform::Uuid::from_bytes(test_uuid(kPlayerTag, 1)),
                                                     TagKind::Player, count, category)),
                    reference.by_tag(player_list, time, count, category));
        }
      }
    }
  }
}

// ---- what successful reads teach later selections ----

// A selection passes over events it has read without error before, judging
// them by the category then learnt. Each query runs three times on one store
// without an event cache and must answer the same each time. Both layouts of
// the time index are used: events stored in key order share the key index's
// entries; events of two seasons interleaved in time need an index of their
// own, whose places differ from the key index's.
TEST(LearntFactsTest, RepeatedSelectionsAnswerTheSameAndABadRecordFailsEveryTime) {
  for (bool interleaved : {false, true}) {
    SCOPED_TRACE(interleaved ? "seasons interleaved in time" : "one season in key order");
    FeedFixture feed;
    std::vector<std::vector<std::uint8_t>> tagged;  // every event, in the order added
    auto add = [&](std::uint32_t time, testing_tools::feed::RecordFields fields) {
      std::int8_t season = interleaved && time % 120 == 60 ? 2 : 1;
      auto key = feed.add(event_key(season, 1, time), std::move(fields));
      tagged.emplace_back(key.begin(), key.end());
    };
    // Labels 0-7 a minute apart from noon, categories 0, 1, 2, 0, 1, 2, 0, 1.
    for (int i = 0; i < 8; ++i) add(kNoon + 60 * i, labelled(i, static_cast<std::int8_t>(i % 3)));
    add(kNoon - kHour, labelled(10, 1));
    add(kNoon - kDay, FeedFixture::unreadable());
    feed.contents.ids.teams = {{test_uuid(kTeamTag, 1), 1}};
    feed.contents.tags.teams = {{1, tagged}};
    FeedDatabase db = feed.load(/*cache_size=*/0);

    struct Query {
      std::uint32_t time;
      std::size_t count;
      std::int8_t category;
      bool by_tag;
      std::optional<std::vector<int>> labels;  // nullopt: fails on the bad record
    };
    const std::uint32_t late = kNoon + kHour - 1;
    const std::uint32_t early = kNoon + 150;
    const std::vector<Query> queries = {
        {late, 2, kAnyCategory, false, {{7, 6}}},
        {late, 2, 1, false, {{7, 4}}},
        {late, 4, 2, false, {{5, 2}}},              // the hour's 2, then the day's
        {early, 4, kAnyCategory, false, {{2, 1, 0, 10}}},
        {early, 2, 2, false, {{2}}},
        {early, 10, 0, false, std::nullopt},        // widens to the month
        {late, 1, 99, false, std::nullopt},
        {late, 5, 1, true, {{4, 1}}},               // the first five stored, then the filter
        {late, 9, 2, true, {{5, 2}}},
        {late, 10, 0, true, std::nullopt},
    };
    for (int round = 0; round < 3; ++round) {
      for (const Query& q : queries) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", time " << q.time << ", count " << q.count
                                        << ", category " << int{q.category} << (q.by_tag ? ", by tag" : ""));
        auto got = q.by_tag ? db.events_by_tag_and_time(at(q.time), platform::Uuid::from_bytes(test_uuid(kTeamTag, 1)),
                                                        TagKind::Team, q.count, q.category)
                            : db.events_before(at(q.time), q.count, q.category);
        if (q.labels.has_value()) {
          EXPECT_THAT(labels(got), testing::ElementsAreArray(*q.labels));
        } else {
          ASSERT_FALSE(got.has_value());
          EXPECT_THAT(got.error().message(), testing::HasSubstr("player index 60000"));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tovrel::feed
