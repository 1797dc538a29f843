// Routes and the order in which they are tried.
//
// A route has a name, a method, a path pattern and a handler, and is mounted
// under a path prefix; its full pattern is the prefix followed by its own.
// Patterns are "/"-separated segments, each one of
//   - static text, matched exactly against the decoded segment ("feed");
//   - "<name>", a dynamic segment matching any one segment, whose decoded
//     value the handler reads with Request::param("name");
//   - "<name..>" as the last segment, matching zero or more further segments
//     (Request::tail); "<_..>" takes them without a name.
// Empty segments are ignored in patterns as in request paths, so "/" and ""
// both match the mount prefix itself.
//
// Ranking: among the routes whose method and pattern match a request, the one
// whose pattern has a static segment where another has a dynamic one is tried
// first, comparing segment by segment (static before dynamic before
// trailing), then the shorter pattern; routes that rank equal are tried in
// the order they were mounted. So "/feed/story" is tried before
// "/feed/<kind>", and "/<_..>" after everything else.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/expected.h"
#include "platform/web/request.h"
#include "platform/web/response.h"
#include "platform/web/state.h"
#include "platform/web/work_pool.h"

namespace platform::web {

using Handler = std::function<HandlerResult(Request&, const State&)>;
// Where a route's handler runs for a request: on a lane of the work pool
// (work_pool.h), or, for null, on the socket thread that read the request.
using LanePicker = std::function<WorkLane*(const Request&, const State&)>;

// A route's answer made on the thread that read the request, for a request
// that the route can answer without waiting for a lock or rebuilding
// anything (locks are only tried); nullopt when it cannot, and the request
// goes to the route's lane as usual.
using QuickHandler = std::function<std::optional<Response>(Request&, const State&)>;

struct Route {
  std::string name;
  Method method = Method::Get;
  std::string pattern;
  Handler handler;
  // Routes whose handlers may wait on a lock, rebuild or build a large
  // answer name a lane; quick ones leave this empty and run where the
  // request was read.
  LanePicker lane = nullptr;
  // With a lane: the answer of the requests that need neither.
  QuickHandler quick = nullptr;
};

class PathPattern {
 public:
  enum class Kind { Static, Dynamic, Trailing };
  struct Segment {
    Kind kind;
    std::string text;  // the static text, or the dynamic segment's name
  };

  // Fails on a "<" segment that is not a whole "<name>" or "<name..>", and on
  // a trailing segment that is not the last.
  static Expected<PathPattern, std::string> parse(std::string_view pattern);

  // Joins a prefix of static segments and a pattern.
  static PathPattern join(const PathPattern& prefix, const PathPattern& pattern);

  bool is_static() const;

  // Matches decoded path segments; on success fills the request's params and
  // tail when `request` is given.
  bool matches(const std::vector<std::string>& path, Request* request) const;

  // Whether this pattern is tried before `other` (see the ranking above).
  bool ranks_before(const PathPattern& other) const;

  std::string to_string() const;

 private:
  std::vector<Segment> segments_;
};

struct MountedRoute {
  Route route;
  PathPattern pattern;  // the full pattern, prefix included
};

class Router {
 public:
  // Mounts routes under a prefix of static segments ("/tovrel/v2").
  Expected<void, std::string> mount(std::string_view prefix, std::vector<Route> routes);

  // The routes matching the request's method and path, in the order they are
  // to be tried; a HEAD request matches the GET routes too, whose answers it
  // gets without their bodies. The pointers stay valid until the next mount().
  std::vector<const MountedRoute*> matching(const Request& request) const;

  const std::vector<MountedRoute>& routes() const { return routes_; }

 private:
  std::vector<MountedRoute> routes_;  // kept in ranking order
};

}  // namespace platform::web
