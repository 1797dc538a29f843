// The lanes of the work pool that the routes' handlers run on (see
// platform/web/work_pool.h): one for each lock that requests queue on, so
// that requests waiting for one lock never hold the threads that other
// routes need. The stores' locks themselves stay as they are: a handler
// takes the same locks, in the same order, for the same spans; the lanes
// only decide on which thread, and how many at once, requests wait.
//
//   type T        first pages of entities and versions of type T, games
//                 (T = game_updates), first pages of game updates and
//                 library stories (T = librarystory): each holds T's lock
//                 for one store call at a time; one thread, so that the
//                 lock is not handed between threads on every call
//   unknown type  requests that name a type no tape has (answered at once)
//   pages         continued pages, which hold the page cache's one lock from
//                 the look-up through the store call: one thread
//   feed          the feed store's one lock, held for a whole request: one
//   asset R       site resource R's lock, held for a whole rebuild: one
//                 (a version the resource keeps whole is answered where the
//                 request was read, without the lock)
//   stream        stream answers, which take type locks one after another
//                 for as long as their client reads: as many threads as
//                 there are socket threads
//
// The quick routes (coffee, embed, the preflight, site updates) name no lane
// and are answered on the thread that read the request.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/web/request.h"
#include "platform/web/route.h"
#include "platform/web/work_pool.h"
#include "tovrel_lib/src/entity_store/multi_database.h"
#include "tovrel_lib/src/site/manager.h"

namespace tovrel::player::api {

class RouteLanes {
 public:
  // Lanes for the entity types (the tapes' names) and the site resources,
  // and a feed lane when `with_feed`; sized for so many socket threads.
  RouteLanes(platform::web::WorkPool& pool, std::size_t socket_threads, const std::vector<std::string>& types,
             const std::vector<std::string>& resources, bool with_feed);
  // The types and resources of the stores.
  RouteLanes(platform::web::WorkPool& pool, std::size_t socket_threads, const entity_store::MultiDatabase& store,
             const site::ResourceManager& site, bool with_feed);

  // The lane of an entity type (as the store names it): its own, or the
  // lane of unknown types.
  platform::web::WorkLane* for_type(const std::string& type) const;
  // The lane of a site resource, or of unknown types for another name.
  platform::web::WorkLane* for_asset(const std::string& name) const;
  platform::web::WorkLane* pages() const { return pages_.get(); }
  platform::web::WorkLane* stream() const { return stream_.get(); }
  // Null without a feed.
  platform::web::WorkLane* feed() const { return feed_.get(); }

 private:
  std::unordered_map<std::string, std::shared_ptr<platform::web::WorkLane>> types_;
  std::unordered_map<std::string, std::shared_ptr<platform::web::WorkLane>> assets_;
  std::shared_ptr<platform::web::WorkLane> unknown_;
  std::shared_ptr<platform::web::WorkLane> pages_;
  std::shared_ptr<platform::web::WorkLane> stream_;
  std::shared_ptr<platform::web::WorkLane> feed_;
};

// A lane picker that asks the registered RouteLanes; without them (a test
// that mounts routes alone) requests are answered where they were read.
platform::web::LanePicker pick_lane(platform::web::WorkLane* (*choose)(const RouteLanes&,
                                                                       const platform::web::Request&));

// The choices of the routes.
platform::web::WorkLane* paged_listing_lane(const RouteLanes& lanes, const platform::web::Request& request);
platform::web::WorkLane* versions_lane(const RouteLanes& lanes, const platform::web::Request& request);
platform::web::WorkLane* game_updates_lane(const RouteLanes& lanes, const platform::web::Request& request);
platform::web::WorkLane* games_lane(const RouteLanes& lanes, const platform::web::Request& request);
platform::web::WorkLane* asset_lane(const RouteLanes& lanes, const platform::web::Request& request);
platform::web::WorkLane* feed_lane(const RouteLanes& lanes, const platform::web::Request& request);
platform::web::WorkLane* library_lane(const RouteLanes& lanes, const platform::web::Request& request);

}  // namespace tovrel::player::api
