/*
 * Tests request-target parsing, pattern parsing and the router's ranking and matching. The helpers
 * build routes whose handlers answer nothing useful and list the names of matching routes in the
 * order Router::matching returns them. Each Router test mounts routes, then checks which names
 * come back for a method and target, and what params or tail a successful PathPattern::matches
 * fills in.
 */
#include <gtest/gtest.h>

#include "platform/web/route.h"

namespace platform::web {
namespace {

// The route has no lane and no quick handler, since these tests only look at which routes match.
Route route(std::string name, Method method, std::string pattern) {
  return Route{std::move(name), method, std::move(pattern), [](Request&, const State&) -> HandlerResult {
                 return Response::plain_text("");
               }};
}

// The result is dereferenced unchecked, so this is only for targets expected to parse.
Request request(std::string_view method, std::string_view target) { return *Request::from_target(method, target); }

std::vector<std::string> names(const Router& router, const Request& r) {
  std::vector<std::string> found;
  for (const MountedRoute* m : router.matching(r)) found.push_back(m->route.name);
  return found;
}

TEST(Request, SplitsTheTargetAndDecodesSegments) {
  // The empty segment from "//" and the trailing "/" are dropped; "%2D" decodes to "-" while "+"
  // stays "+".
  Request r = request("GET", "/tovrel//youtube/a%2Db+c/?start=30&x=%20");
  EXPECT_EQ(r.segments, (std::vector<std::string>{"tovrel", "youtube", "a-b+c"}));
  ASSERT_TRUE(r.query.has_value());
  EXPECT_EQ(*r.query, "start=30&x=%20");  // kept as received
  EXPECT_FALSE(request("GET", "/x").query.has_value());
  // A "?" with nothing after it gives an empty query, distinct from no query at all.
  EXPECT_EQ(request("GET", "/x?").query, std::string());
  EXPECT_EQ(request("GET", "/%FF").segments, std::vector<std::string>{"\xEF\xBF\xBD"});
  EXPECT_FALSE(Request::from_target("GET", "http://host/x").has_value());
  EXPECT_FALSE(Request::from_target("GET", "*").has_value());
  EXPECT_EQ(request("BREW", "/").method, Method::Other);
}

TEST(PathPattern, RefusesMalformedDynamicSegments) {
  // These fail in turn on an empty name, a "<" inside static text, an unclosed bracket, a trailing
  // segment that is not last, and a trailing segment with no name.
  for (const char* bad : {"/<>", "/a<b>", "/<a", "/<a..>/b", "/<..>"}) {
    EXPECT_FALSE(PathPattern::parse(bad).has_value()) << bad;
  }
  EXPECT_EQ(PathPattern::parse("/feed/<kind>/<rest..>")->to_string(), "/feed/<kind>/<rest..>");
}

TEST(Router, StaticSegmentsAreTriedBeforeDynamicOnes) {
  Router router;
  // The routes are mounted in two calls, so ranking rather than mount order puts the later
  // "library" before "feed".
  ASSERT_TRUE(router.mount("/tovrel", {route("feed", Method::Get, "/feed/<kind>")}).has_value());
  ASSERT_TRUE(router.mount("/tovrel", {route("library", Method::Get, "/feed/story"),
                                       route("preflight", Method::Options, "/<_..>"),
                                       route("any", Method::Get, "/<_..>")})
                  .has_value());
  // Static "story" beats "<kind>" at the second segment and "<_..>" ranks last; the OPTIONS route
  // is left out because its method differs.
  EXPECT_EQ(names(router, request("GET", "/tovrel/feed/story")), (std::vector<std::string>{"library", "feed", "any"}));
  EXPECT_EQ(names(router, request("GET", "/tovrel/feed/global")), (std::vector<std::string>{"feed", "any"}));
  // A trailing segment matches zero segments, so the bare prefix matches "/<_..>".
  EXPECT_EQ(names(router, request("OPTIONS", "/tovrel")), std::vector<std::string>{"preflight"});
  EXPECT_EQ(names(router, request("OPTIONS", "/tovrel/v2/entities")), std::vector<std::string>{"preflight"});
  EXPECT_TRUE(names(router, request("OPTIONS", "/other")).empty());
}

TEST(Router, DynamicSegmentsTakeExactlyOneSegment) {
  Router router;
  ASSERT_TRUE(router.mount("/tovrel", {route("embed", Method::Get, "/youtube/<id>")}).has_value());
  // The trailing "/" adds no segment, so "<id>" has nothing to take.
  EXPECT_TRUE(names(router, request("GET", "/tovrel/youtube/")).empty());
  EXPECT_TRUE(names(router, request("GET", "/tovrel/youtube/a/b")).empty());
  EXPECT_TRUE(names(router, request("POST", "/tovrel/youtube/a")).empty());

  Request r = request("GET", "/tovrel/youtube/a%20b");
  ASSERT_EQ(names(router, r), std::vector<std::string>{"embed"});
  // matching() takes a const Request and fills nothing, so params come from calling matches() with
  // the request.
  ASSERT_TRUE(router.routes()[0].pattern.matches(r.segments, &r));
  ASSERT_NE(r.param("id"), nullptr);
  EXPECT_EQ(*r.param("id"), "a b");
}

TEST(Router, TrailingSegmentsAndMountErrors) {
  Router router;
  ASSERT_TRUE(router.mount("/", {route("files", Method::Get, "/static/<path..>")}).has_value());
  // "%2F" decodes inside its segment, so the tail keeps "b/c" as one element.
  Request r = request("GET", "/static/a/b%2Fc");
  ASSERT_TRUE(router.routes()[0].pattern.matches(r.segments, &r));
  EXPECT_EQ(r.tail, (std::vector<std::string>{"a", "b/c"}));
  // A prefix must be all static, so "/<x>" is refused even with no routes.
  EXPECT_FALSE(router.mount("/<x>", {}).has_value());
  EXPECT_FALSE(router.mount("/a", {route("bad", Method::Get, "/<a..>/b")}).has_value());
}

}  // namespace
}  // namespace platform::web
