/*
 * Draws page tokens, keeps walks in a mutex-guarded LRU map, and runs the paging protocol. A first
 * page is fetched with no lock held and stored only when it is still full after filtering. A
 * continued page runs inside with_walk, so the stored walk advances under the lock. The filtered
 * size decides whether a token is issued.
 */
#include "player/src/api/common/page_cache.h"

#include <stdlib.h>

#include <algorithm>
#include <utility>

#include "platform/json/json.h"

namespace tovrel::player::api {

std::string draw_page_token(const RandomSource& random) {
  const auto alphabet_size = static_cast<std::uint32_t>(kPageTokenAlphabet.size());
  std::string token;
  token.reserve(kPageTokenLength);
  while (token.size() < kPageTokenLength) token += kPageTokenAlphabet[random(alphabet_size)];
  return token;
}

PageCache::PageCache(std::size_t capacity)
    : PageCache(capacity, [](std::uint32_t upper_bound) { return ::arc4random_uniform(upper_bound); }) {}

PageCache::PageCache(std::size_t capacity, RandomSource random)
    : random_(std::move(random)), walks_(capacity) {}

std::string PageCache::insert(InternalPaging paging) {
  // The draw happens before the lock is taken, so only a token the cache already holds is drawn
  // again under it.
  std::string token = draw_page_token(random_);
  std::lock_guard lock(mutex_);
  while (walks_.contains(token)) token = draw_page_token(random_);
  // Putting into a full map drops the least recent walk; with capacity 0 this entry goes at once,
  // but the token is still returned.
  walks_.put(token, std::move(paging));
  return token;
}

void drop_empty_objects(std::vector<SharedVersion>& records) {
  // erase_if keeps the surviving records in fetched order.
  std::erase_if(records, [](const SharedVersion& record) { return record.data_is_empty_object(); });
}

namespace {

// Filters a fetched page and tells whether it is still full.
bool finish_page(std::vector<SharedVersion>& records, std::uint64_t count, const PageFilter& filter) {
  // An empty PageFilter is skipped. With count 0 the test below is always true, so every page
  // issues or keeps a token.
  if (filter) filter(records);
  return records.size() >= count;
}

}  // namespace

Result<FetchedPage> fetch_first_page(PageCache& cache, const entity_store::MultiDatabase& store,
                                     const std::string& type, InternalPaging paging, std::uint64_t count,
                                     const PageFilter& filter, const StopCheck& stop) {
  auto fetched = store.fetch_page(type, paging, static_cast<std::size_t>(count), stop);
  if (!fetched) return platform::Unexpected(std::move(fetched).error());
  FetchedPage page{std::move(fetched).value(), std::nullopt};
  // A stopped fetch returns before the full-page test, so no walk is stored and no token is
  // issued.
  if (stop.stopped()) return page;
  // The store call advanced `paging` past the fetched ids, so the stored walk resumes after this
  // page.
  if (finish_page(page.records, count, filter)) page.next_page = cache.insert(std::move(paging));
  return page;
}

Result<FetchedPage> fetch_continued_page(PageCache& cache, const entity_store::MultiDatabase& store,
                                         const std::string& type, std::string_view token, std::uint64_t count,
                                         const PageFilter& filter, const StopCheck& stop) {
  // `paging` is the stored entry itself, so whatever the fetch advances stays, even when it fails.
  auto outcome = cache.with_walk(token, [&](InternalPaging& paging) -> Result<FetchedPage> {
    auto fetched = store.fetch_page(type, paging, static_cast<std::size_t>(count), stop);
    if (!fetched) return platform::Unexpected(std::move(fetched).error());
    FetchedPage page{std::move(fetched).value(), std::nullopt};
    if (stop.stopped()) return page;
    if (finish_page(page.records, count, filter)) page.next_page = std::string(token);
    return page;
  });
  // with_walk gives nullopt only for a token the cache does not hold; store errors arrive inside
  // the Result.
  if (!outcome) return platform::Unexpected(TovrelError::invalid_page_token());
  return std::move(*outcome);
}

}  // namespace tovrel::player::api
