#include "player/src/api/common/route_lanes.h"

#include <algorithm>

#include "platform/text/lowercase.h"
#include "platform/web/form.h"

namespace tovrel::player::api {
namespace {

using platform::web::QueryForm;
using platform::web::Request;
using platform::web::WorkLane;

constexpr const char* kGameUpdatesType = "game_updates";
constexpr const char* kLibraryStoryType = "librarystory";
constexpr std::string_view kStreamType = "stream";

// The lower-cased `type` of a query (its first value), as the handlers read it.
std::string query_type(const QueryForm& form) {
  const std::string* type = form.first_value("type");
  return type != nullptr ? platform::text::to_lower(*type) : std::string();
}

// Whether the handler reads a page token: `page` given exactly once.
bool continues_a_walk(const QueryForm& form) { return form.occurrences("page") == 1; }

}  // namespace

namespace {

std::vector<std::string> type_names(const entity_store::MultiDatabase& store) {
  std::vector<std::string> names;
  for (const auto& [type, database] : store.tapes()) names.push_back(type);
  return names;
}

}  // namespace

RouteLanes::RouteLanes(platform::web::WorkPool& pool, std::size_t socket_threads,
                       const entity_store::MultiDatabase& store, const site::ResourceManager& site, bool with_feed)
    : RouteLanes(pool, socket_threads, type_names(store), site.names(), with_feed) {}

RouteLanes::RouteLanes(platform::web::WorkPool& pool, std::size_t socket_threads, const std::vector<std::string>& types,
                       const std::vector<std::string>& resources, bool with_feed) {
  // A type's lane has one thread. More threads let one request work under
  // the type's lock while others write their answers, but they hand the lock
  // to each other on every store call: the games route takes it once per
  // game, and with four threads half its time went to those hand-offs.
  const std::size_t type_threads = 1;
  for (const std::string& type : types) types_.emplace(type, pool.make_lane("type " + type, type_threads));
  for (const std::string& name : resources) assets_.emplace(name, pool.make_lane("asset " + name, 1));
  unknown_ = pool.make_lane("unknown types", 2);
  pages_ = pool.make_lane("continued pages", 1);
  stream_ = pool.make_lane("stream", std::max<std::size_t>(1, socket_threads));
  if (with_feed) feed_ = pool.make_lane("feed", 1);
}

WorkLane* RouteLanes::for_type(const std::string& type) const {
  auto found = types_.find(type);
  return found != types_.end() ? found->second.get() : unknown_.get();
}

WorkLane* RouteLanes::for_asset(const std::string& name) const {
  auto found = assets_.find(name);
  return found != assets_.end() ? found->second.get() : unknown_.get();
}

platform::web::LanePicker pick_lane(WorkLane* (*choose)(const RouteLanes&, const Request&)) {
  return [choose](const Request& request, const platform::web::State& state) -> WorkLane* {
    const RouteLanes* lanes = state.try_get<RouteLanes>();
    return lanes != nullptr ? choose(*lanes, request) : nullptr;
  };
}

WorkLane* paged_listing_lane(const RouteLanes& lanes, const Request& request) {
  QueryForm form(request.query_text());
  return continues_a_walk(form) ? lanes.pages() : lanes.for_type(query_type(form));
}

WorkLane* versions_lane(const RouteLanes& lanes, const Request& request) {
  QueryForm form(request.query_text());
  if (query_type(form) == kStreamType) return lanes.stream();
  return paged_listing_lane(lanes, request);
}

WorkLane* game_updates_lane(const RouteLanes& lanes, const Request& request) {
  QueryForm form(request.query_text());
  return continues_a_walk(form) ? lanes.pages() : lanes.for_type(kGameUpdatesType);
}

WorkLane* games_lane(const RouteLanes& lanes, const Request&) { return lanes.for_type(kGameUpdatesType); }

WorkLane* asset_lane(const RouteLanes& lanes, const Request& request) {
  const std::string* name = request.param("r_type");
  return lanes.for_asset(name != nullptr ? *name : std::string());
}

WorkLane* feed_lane(const RouteLanes& lanes, const Request&) { return lanes.feed(); }

// Without `id` the library route steps aside to the feed route (when there
// is a feed), which takes the feed's lock.
WorkLane* library_lane(const RouteLanes& lanes, const Request& request) {
  QueryForm form(request.query_text());
  if (form.occurrences("id") == 0) return lanes.feed();
  return lanes.for_type(kLibraryStoryType);
}

}  // namespace tovrel::player::api
