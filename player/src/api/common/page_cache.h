// The page cache: the walks of paged listings kept between requests.
//
// A paged route answers at most `count` records at a time. When a first page
// comes back full, the rest of the walk (an InternalPaging) is kept here under
// a new page token, which the client passes back as `page` to get the next
// page of the same walk. The entities and versions routes (v2) and the game
// updates route (v1) share one cache.
//
// Page token: 16 characters of "A-Z a-z 0-9" (62 characters), each one
// drawn uniformly over the 62 by glibc's arc4random_uniform, which reads the
// kernel's random source (getrandom(2)) and rejects the values that would
// favour some characters; without entropy it ends the process rather than
// hand out a guessable token. A token is drawn again while the cache holds
// it. The token records nothing of the walk: a continued page uses the
// current request's entity type and page size with the stored state.
//
// Locking: one mutex around one LRU map. A first page is fetched without it
// and only the insertion of a full first page takes it (the token is drawn
// before, as each character costs a system call; only a token that the cache
// already holds is drawn again under the lock); a continued page holds
// it from the look-up through the store call, so continued pages run one at a
// time across the server. Lock order: page cache, then the entity type's own
// lock inside MultiDatabase::fetch_page; nothing takes them the other way.
//
// Recency: insertion and the look-up of a continued page make an entry the
// most recent; the membership test while drawing a token changes nothing.
// Inserting into a full map drops the least recent walk; with capacity 0 an
// inserted walk is dropped at once. Entries leave only that way: an exhausted
// walk keeps its entry and answers empty pages for as long as it lasts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lru/lru_cache.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/err.h"
#include "tovrel_lib/src/paging.h"
#include "tovrel_lib/src/records.h"
#include "tovrel_lib/src/stop_check.h"

namespace tovrel::player::api {

inline constexpr std::size_t kPageTokenLength = 16;
inline constexpr std::string_view kPageTokenAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The page size of every paged route when the query gives no `count`.
inline constexpr std::uint64_t kDefaultPageSize = 100;

// Uniform random values below the given bound; by default arc4random_uniform.
using RandomSource = std::function<std::uint32_t(std::uint32_t upper_bound)>;

// Draws one page token from `random` by the rule above.
std::string draw_page_token(const RandomSource& random);

class PageCache {
 public:
  explicit PageCache(std::size_t capacity);
  // For tests: a fixed source of random values in place of the system's.
  PageCache(std::size_t capacity, RandomSource random);

  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // Keeps a walk under a fresh token and returns the token (even with
  // capacity 0, when the walk is dropped at once).
  std::string insert(InternalPaging paging);

  // Runs `step` on the walk stored under `token` while holding the cache's
  // lock (the look-up makes the entry the most recent). Returns nullopt when
  // the cache does not hold the token. Whatever `step` does to the walk stays;
  // if it throws, the lock is released and the entry keeps its state.
  template <typename Step>
  auto with_walk(std::string_view token, Step&& step)
      -> std::optional<decltype(step(std::declval<InternalPaging&>()))> {
    std::lock_guard lock(mutex_);
    InternalPaging* paging = walks_.get(std::string(token));
    if (paging == nullptr) return std::nullopt;
    return step(*paging);
  }

 private:
  RandomSource random_;
  std::mutex mutex_;
  platform::LruCache<std::string, InternalPaging> walks_;
};

// ---- The paging protocol shared by the paged routes ----

// Drops records from a fetched page before the full-page test (the entities
// route drops empty-object documents); empty for routes that filter nothing.
using PageFilter = std::function<void(std::vector<SharedVersion>&)>;

// Removes every record whose data is the empty JSON object.
void drop_empty_objects(std::vector<SharedVersion>& records);

// The records are shared with the entity store's cache where they are cached
// ones: an answer writes them without copying them.
struct FetchedPage {
  std::vector<SharedVersion> records;  // filtered, in fetched order
  std::optional<std::string> next_page;
};

// The fetches below pass `stop` to the store (see StopCheck). A stopped fetch
// issues no token and leaves a stored walk as it was; its page is empty, and
// the caller, who owns the check, answers otherwise.

// First page: fetches `count` records of the new walk without the cache's
// lock, filters them, and when the page is still full (not fewer than
// `count` records) keeps the walk under a new token. A store error is the
// result and no token is issued.
Result<FetchedPage> fetch_first_page(PageCache& cache, const entity_store::MultiDatabase& store,
                                     const std::string& type, InternalPaging paging, std::uint64_t count,
                                     const PageFilter& filter = {}, const StopCheck& stop = {});

// Continued page: under the cache's lock, fetches `count` records of the
// stored walk as entity type `type`, filters them, and answers the same token
// when the page is full. An unknown token is InvalidPageToken; a store error
// is the result and the walk keeps what the failed fetch advanced.
Result<FetchedPage> fetch_continued_page(PageCache& cache, const entity_store::MultiDatabase& store,
                                         const std::string& type, std::string_view token, std::uint64_t count,
                                         const PageFilter& filter = {}, const StopCheck& stop = {});

// The page a request asks for: with a `page` token, the continued page of
// that walk; without, the first page of the walk that `new_walk()` builds
// from the query (an Outcome<InternalPaging> whose failure is the answer).
template <typename NewWalk>
Outcome<FetchedPage> fetch_requested_page(PageCache& cache, const entity_store::MultiDatabase& store,
                                          const std::string& type, const std::optional<std::string>& token,
                                          std::uint64_t count, NewWalk&& new_walk, const PageFilter& filter = {},
                                          const StopCheck& stop = {}) {
  auto as_outcome = [](Result<FetchedPage> page) -> Outcome<FetchedPage> {
    if (!page) return platform::Unexpected(Failure(std::move(page).error()));
    return std::move(page).value();
  };
  if (token) return as_outcome(fetch_continued_page(cache, store, type, *token, count, filter, stop));
  Outcome<InternalPaging> walk = new_walk();
  if (!walk) return platform::Unexpected(std::move(walk).error());
  return as_outcome(fetch_first_page(cache, store, type, std::move(walk).value(), count, filter, stop));
}

}  // namespace tovrel::player::api
