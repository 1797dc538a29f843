/*
 * Tests token drawing with scripted random sources, the cache's LRU eviction and its exception
 * behaviour, and the paging protocol against a real store. The store is loaded from an archive of
 * eight "thing" entities plus one whose data is an empty object. The walks the tests build are
 * consumed from the back of their id lists, which the expected orders reflect.
 */
#include "player/src/api/common/page_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include "testing/common/temp_folder.h"
#include "testing/entity_store/entity_archive.h"

namespace tovrel::player::api {
namespace {

using entity_store::MultiDatabase;

// Replays a fixed list of values, over and over, and records each bound it
// was asked for in `bounds` when given.
RandomSource scripted(std::vector<std::uint32_t> values, std::shared_ptr<std::set<std::uint32_t>> bounds = nullptr) {
  // The cursor sits in a shared_ptr so every copy of the returned std::function advances the same
  // position.
  auto position = std::make_shared<std::size_t>(0);
  return [values = std::move(values), position, bounds](std::uint32_t upper_bound) {
    if (bounds) bounds->insert(upper_bound);
    // The modulo replays the list: six values fill a 16-character token as six, six, then four.
    return values[(*position)++ % values.size()];
  };
}

InternalPaging walk_of(std::vector<std::string> ids) {
  InternalPaging paging;
  paging.ids = IdWalk(std::move(ids));
  paging.mode = EntitiesPaging{0xFFFFFFFFu};
  return paging;
}

TEST(PageToken, EachCharacterIsTheAlphabetEntryOfAValueDrawnBelow62) {
  // 0, 25, 26, 51, 52 and 61 are the alphabet's edges.
  auto bounds = std::make_shared<std::set<std::uint32_t>>();
  RandomSource random = scripted({0, 25, 26, 51, 52, 61}, bounds);
  // Values 0, 25, 26, 51, 52 and 61 map to A, Z, a, z, 0 and 9.
  EXPECT_EQ(draw_page_token(random), "AZaz09" "AZaz09" "AZaz");
  // Every draw asked for the bound 62 and for no other bound.
  EXPECT_EQ(*bounds, std::set<std::uint32_t>{62});
}

TEST(PageToken, TokensFromTheSystemGeneratorUseTheAlphabetAndDiffer) {
  PageCache cache(64);
  std::set<std::string> tokens;
  std::set<char> seen;
  for (int i = 0; i < 64; ++i) {
    std::string token = cache.insert(walk_of({}));
    ASSERT_EQ(token.size(), kPageTokenLength);
    for (char c : token) {
      ASSERT_NE(kPageTokenAlphabet.find(c), std::string_view::npos) << token;
      seen.insert(c);
    }
    tokens.insert(token);
  }
  // All 64 tokens differ.
  EXPECT_EQ(tokens.size(), 64u);
  EXPECT_GT(seen.size(), 55u);  // 1024 characters drawn: every one of the 62 is all but certain
}

bool holds(PageCache& cache, const std::string& token) {
  // The look-up in with_walk makes the entry most recent, so calling holds changes the eviction
  // order.
  return cache.with_walk(token, [](InternalPaging&) { return true; }).has_value();
}

TEST(PageCache, DrawsAgainWhileTheCacheHoldsTheTokenWithoutTouchingItsRecency) {
  // Draws: sixteen "A"s; sixteen "A"s again, then sixteen "B"s; sixteen "C"s.
  std::vector<std::uint32_t> values(32, 0);
  // The first insert uses 16 zeros; the second draws "A" again, finds it held, and redraws from
  // the ones.
  values.insert(values.end(), 16, 1);
  values.insert(values.end(), 16, 2);
  PageCache cache(2, scripted(values));
  EXPECT_EQ(cache.insert(walk_of({})), std::string(16, 'A'));
  EXPECT_EQ(cache.insert(walk_of({})), std::string(16, 'B'));
  // Had the second draw of "A" made it recent, "B" would be the one dropped.
  EXPECT_EQ(cache.insert(walk_of({})), std::string(16, 'C'));
  // The third insert into the full two-entry map evicts "A", which the held-token check left least
  // recent.
  EXPECT_FALSE(holds(cache, std::string(16, 'A')));
  EXPECT_TRUE(holds(cache, std::string(16, 'B')));
  EXPECT_TRUE(holds(cache, std::string(16, 'C')));
}

TEST(PageCache, ForgetsTheLeastRecentlyUsedWalk) {
  PageCache cache(2);
  std::string first = cache.insert(walk_of({"1"}));
  std::string second = cache.insert(walk_of({"2"}));
  // A continued page makes its walk the most recent.
  EXPECT_TRUE(holds(cache, first));
  std::string third = cache.insert(walk_of({"3"}));
  // The second walk is dropped because holds at 431 made the first walk more recent.
  EXPECT_FALSE(holds(cache, second));
  EXPECT_TRUE(holds(cache, first));
  EXPECT_TRUE(holds(cache, third));
  EXPECT_FALSE(holds(cache, "not a token"));
}

TEST(PageCache, CapacityZeroDropsEveryWalkAtOnce) {
  PageCache cache(0);
  std::string token = cache.insert(walk_of({"1"}));
  // With capacity 0 a full-length token is still handed out, though nothing stays behind it.
  EXPECT_EQ(token.size(), kPageTokenLength);
  EXPECT_FALSE(holds(cache, token));
}

TEST(PageCache, AThrowingStepReleasesTheLockAndKeepsItsChanges) {
  PageCache cache(2);
  std::string token = cache.insert(walk_of({"a", "b", "c"}));
  EXPECT_THROW(cache.with_walk(token,
                               [](InternalPaging& paging) -> int {
                                 // This removes "c" before the throw; the change outlives the
                                 // exception.
                                 paging.ids.pop_back();
                                 throw std::runtime_error("store failed");
                               }),
               std::runtime_error);
  // This look-up can only succeed if the throwing step released the mutex.
  auto left = cache.with_walk(token, [](InternalPaging& paging) { return paging.ids.remaining(); });
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(*left, (std::vector<std::string>{"a", "b"}));
}

// The paging protocol against a real store.
class PagingProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_entity_store::EntityArchive archive;
    // The entities t0 to t7 carry data {"n": i}; "hollow" below has an empty object, which
    // drop_empty_objects removes.
    for (int i = 0; i < 8; ++i) archive.put("thing", "t" + std::to_string(i), 100, {{"n", i}});
    archive.put("thing", "hollow", 100, testing_entity_store::Json::object());
    archive.write(dir_.path());
    auto loaded = MultiDatabase::from_folder(dir_.path(), {}, 30);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    store_ = std::make_unique<MultiDatabase>(std::move(loaded).value());
  }

  static std::vector<std::string> ids_of(const std::vector<SharedVersion>& records) {
    std::vector<std::string> ids;
    for (const auto& record : records) ids.push_back(record->entity_id);
    return ids;
  }

  testing_tools::TempFolder dir_;
  std::unique_ptr<MultiDatabase> store_;
  // Capacity 20 is more walks than any single test stores.
  PageCache cache_{20};
};

TEST_F(PagingProtocol, AWalkOfTwiceThePageSizeEndsWithAnEmptyPage) {
  auto first = fetch_first_page(cache_, *store_, "thing", walk_of({"t0", "t1", "t2", "t3"}), 2);
  ASSERT_TRUE(first.has_value());
  // With count 2 the walk yields t3 and t2 from the back of its ids.
  EXPECT_EQ(ids_of(first->records), (std::vector<std::string>{"t3", "t2"}));
  ASSERT_TRUE(first->next_page.has_value());
  const std::string token = *first->next_page;

  auto second = fetch_continued_page(cache_, *store_, "thing", token, 2);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(ids_of(second->records), (std::vector<std::string>{"t1", "t0"}));
  // A full continued page answers the same token it was given.
  EXPECT_EQ(second->next_page, token);

  // The walk is exhausted but keeps its entry: empty pages from now on.
  for (int i = 0; i < 2; ++i) {
    auto third = fetch_continued_page(cache_, *store_, "thing", token, 2);
    ASSERT_TRUE(third.has_value());
    EXPECT_TRUE(third->records.empty());
    // Zero records are fewer than count 2, so no next page is given, yet the entry stays for the
    // second loop round.
    EXPECT_EQ(third->next_page, std::nullopt);
  }
}

TEST_F(PagingProtocol, ShortFirstPageIssuesNoToken) {
  // Two records are fewer than count 3, so no walk is stored.
  auto page = fetch_first_page(cache_, *store_, "thing", walk_of({"t0", "t1"}), 3);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->records.size(), 2u);
  EXPECT_EQ(page->next_page, std::nullopt);
}

TEST_F(PagingProtocol, CountZeroAnswersNoRecordsAndATokenEveryTime) {
  // Count 0 fetches nothing, and zero records still pass the full-page test, so a token is issued.
  auto first = fetch_first_page(cache_, *store_, "thing", walk_of({"t0"}), 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->records.empty());
  ASSERT_TRUE(first->next_page.has_value());
  auto again = fetch_continued_page(cache_, *store_, "thing", *first->next_page, 0);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->records.empty());
  EXPECT_EQ(again->next_page, first->next_page);
  // A larger page size on a later page applies to that page.
  auto rest = fetch_continued_page(cache_, *store_, "thing", *first->next_page, 5);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(ids_of(rest->records), (std::vector<std::string>{"t0"}));
}

TEST_F(PagingProtocol, TheFilterRunsBeforeTheFullPageTest) {
  // The fetch takes t2, hollow and t1; filtering leaves two records, below count 3, so no token is
  // issued.
  auto page = fetch_first_page(cache_, *store_, "thing", walk_of({"t0", "t1", "hollow", "t2"}), 3,
                               drop_empty_objects);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(ids_of(page->records), (std::vector<std::string>{"t2", "t1"}));
  EXPECT_EQ(page->next_page, std::nullopt);  // thinned below 3: the walk ends though t0 is left
}

TEST_F(PagingProtocol, StoreErrorsKeepTheWalkAdvanced) {
  // First page: the error is the answer and no token is issued.
  auto failed = fetch_first_page(cache_, *store_, "thing", walk_of({"t0", "nope"}), 1);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "entity not found");

  // The first page takes t1, is full at count 1, and stores the walk.
  auto first = fetch_first_page(cache_, *store_, "thing", walk_of({"t0", "nope", "t1"}), 1);
  ASSERT_TRUE(first.has_value() && first->next_page.has_value());
  // The next id is "nope"; its failure still consumes it from the stored walk.
  auto missing = fetch_continued_page(cache_, *store_, "thing", *first->next_page, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "entity not found");
  // The failed id is used up; the walk resumes after it.
  auto resumed = fetch_continued_page(cache_, *store_, "thing", *first->next_page, 1);
  ASSERT_TRUE(resumed.has_value());
  EXPECT_EQ(ids_of(resumed->records), (std::vector<std::string>{"t0"}));

  // The type comes from the current request, not from the walk.
  auto other = fetch_first_page(cache_, *store_, "thing", walk_of({"t0", "t1"}), 1);
  // Continuing this walk as type "elsewhere" fails in the store because the type comes from the
  // request.
  auto wrong_type = fetch_continued_page(cache_, *store_, "elsewhere", *other->next_page, 1);
  ASSERT_FALSE(wrong_type.has_value());
  EXPECT_EQ(wrong_type.error().message(), "entity type not found");

  // This token is not held by the cache, so the answer is "invalid page token".
  auto unknown = fetch_continued_page(cache_, *store_, "thing", "AAAAAAAAAAAAAAAA", 1);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "invalid page token");
}

// Requests that present the same token run one after the other and each gets
// a different page: together they see every record exactly once.
TEST_F(PagingProtocol, ConcurrentContinuedPagesShareOneWalk) {
  std::vector<std::string> ids;
  // Twenty-five rounds of t0 to t7 make 200 ids.
  for (int round = 0; round < 25; ++round)
    for (int i = 0; i < 8; ++i) ids.push_back("t" + std::to_string(i));
  auto first = fetch_first_page(cache_, *store_, "thing", walk_of(ids), 1);
  ASSERT_TRUE(first.has_value() && first->next_page.has_value());

  constexpr int kThreads = 8;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (true) {
        auto page = fetch_continued_page(cache_, *store_, "thing", *first->next_page, 1);
        // A thread stops at the first empty page or error.
        if (!page.has_value() || page->records.empty()) return;
        seen[t].push_back(page->records[0]->entity_id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The first page's record counts too; 200 entries, each id exactly 25 times, show that no page
  // was served twice or skipped.
  std::multiset<std::string> all{first->records[0]->entity_id};
  for (const auto& list : seen) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), ids.size());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(all.count("t" + std::to_string(i)), 25u);
}

}  // namespace
}  // namespace tovrel::player::api
