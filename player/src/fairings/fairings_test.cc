/*
 * Tests the three builders of the timing line directly on tables of cases, then starts a
 * TestServer with toy routes under /tovrel beside the preflight route to check both fairings over
 * real HTTP. launch() must run before get() or options(). A test that launches twice calls
 * TearDown() in between so the first server is gone before the next one starts. The timer's lines
 * go into a CapturedLines instead of standard output. Server threads add to it while the test
 * thread reads it, hence its mutex.
 */
#include "player/src/fairings/fairings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "platform/web/testing/http_client.h"
#include "platform/web/testing/test_server.h"

namespace tovrel::player {
namespace {

using namespace std::chrono_literals;
namespace web = platform::web;
using web::testing::http_get;
using web::testing::http_request;
using web::testing::HttpResponse;

// Each case is shown in the largest of s, ms and µs that the value reaches, with trailing zeros
// dropped. For example, 1000500ns is 1.000500 ms, printed "1.0005ms", and 1000ns is exactly "1µs".
// A negative duration prints as zero.
TEST(DurationText, KeepsEverySignificantDigitInTheLargestFittingUnit) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    std::string text;
  };
  const Case cases[] = {
      {0ns, "0ns"},
      {850ns, "850ns"},
      {999ns, "999ns"},
      {1000ns, "1\u00b5s"},
      {15200ns, "15.2\u00b5s"},
      {15001ns, "15.001\u00b5s"},
      {1234567ns, "1.234567ms"},
      {1000500ns, "1.0005ms"},
      {3120071ns, "3.120071ms"},
      {999999999ns, "999.999999ms"},
      {1s, "1s"},
      {2s, "2s"},
      {1500ms, "1.5s"},
      {1000000001ns, "1.000000001s"},
      {-5ns, "0ns"},
  };
  // Streaming the count names the failing input.
  for (const Case& c : cases) EXPECT_EQ(duration_text(c.elapsed), c.text) << c.elapsed.count();
}

// A missing query (no "?") gives "no params", but an empty one gives empty text. A bare key gets
// an empty value, "+" decodes to a blank, and an undecodable byte such as %FF becomes the three
// bytes of U+FFFD.
TEST(ParameterText, ListsDecodedPairsFromLastToFirstEachFollowedByABlank) {
  struct Case {
    std::optional<std::string> query;
    std::string text;
  };
  // In the long case the pair text is "k=" plus 2000 bytes plus a blank, 2003 bytes in all. The
  // first 1024 bytes are kept ("k=" and 1022 letters) and the remaining 2003 - 1024 = 979 bytes
  // are counted.
  const Case cases[] = {
      {std::nullopt, "no params"},
      {"", ""},
      {"&&&", ""},
      {"a=1&b=2", "b=2 a=1 "},
      {"season=1&day=5", "day=5 season=1 "},
      {"flag", "flag= "},
      {"x=a+b%21&x=2", "x=2 x=a b! "},
      {"k=%FF", "k=\xEF\xBF\xBD "},
      // A client's newlines and escape sequences are written as escapes, so
      // they neither end the line nor reach the terminal.
      {"type=x%0aFAKE%20LINE%0d%1b%5b2J", "type=x\\nFAKE LINE\\r\\x1b[2J "},
      {"k%09=%C2%9B%7F", "k\\t=\\u009b\\x7f "},
      // A target of tens of KiB prints its first KiB.
      {"k=" + std::string(2000, 'a'), "k=" + std::string(1022, 'a') + "...(979 more bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(parameter_text(c.query), c.text) << c.query.value_or("<none>");
}

TEST(TimingLine, HasTheExactEscapesAndSpacing) {
  EXPECT_EQ(timing_line("entities", "id=abc type=team ", 3120071ns),
            "\x1b[31;1mentities\x1b[m\x1b[1m + id=abc type=team \x1b[m-> \x1b[4m3.120071ms\x1b[m\n");
  // The empty parameter text leaves " + " right before the reset.
  EXPECT_EQ(timing_line("coffee", "", 850ns), "\x1b[31;1mcoffee\x1b[m\x1b[1m + \x1b[m-> \x1b[4m850ns\x1b[m\n");
}

// Lines captured in place of standard output.
struct CapturedLines {
  // Guards lines: the server's worker threads call add() while the test thread may call take().
  std::mutex mutex;
  std::vector<std::string> lines;

  void add(std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Moves the whole capture out. The test calls this once, after all its requests have been
    // answered.
    return std::move(lines);
  }
};

// A server with a few toy routes under /tovrel beside the preflight route,
// and the program's fairings attached as the start-up attaches them.
class FairingsTest : public ::testing::Test {
 protected:
  // Attaches the timer before CORS, in the order the start-up uses, and mounts every toy route
  // plus the preflight route under one prefix.
  void launch(bool timer, bool cors) {
    server_ = std::make_unique<web::testing::TestServer>(2);
    web::Server& server = server_->server();
    // The sink captures this, so lines_ must outlive the server. lines_ is declared before
    // server_, so it is destroyed after server_.
    if (timer) server.attach(std::make_shared<RequestTimer>([this](std::string_view line) { lines_.add(line); }));
    if (cors) server.attach(std::make_shared<Cors>());
    auto mounted = server.mount(
        "/tovrel",
        {
            web::Route{"plain", web::Method::Get, "/plain",
                       [](web::Request&, const web::State&) -> web::HandlerResult {
                         return web::Response::plain_text("ok");
                       }},
            web::Route{"foreign_origin", web::Method::Get, "/foreign",
                       [](web::Request&, const web::State&) -> web::HandlerResult {
                         web::Response response = web::Response::plain_text("ok");
                         // Two origins differing only in letter case, so the test can show CORS
                         // replaces every one of them.
                         response.headers.add("access-control-allow-origin", "https://example.org");
                         response.headers.add("Access-Control-Allow-Origin", "https://example.net");
                         return response;
                       }},
            web::Route{"aside", web::Method::Get, "/aside",
                       [](web::Request&, const web::State&) -> web::HandlerResult { return web::Forward{}; }},
            cors_preflight_route(),
        });
    ASSERT_TRUE(mounted.has_value());
    ASSERT_TRUE(server_->start().has_value());
    port_ = server_->port();
  }
  // Safe to call more than once: resetting an empty unique_ptr does nothing.
  void TearDown() override { server_.reset(); }

  // Both helpers expect the client call itself to succeed and return the parsed answer.
  HttpResponse get(std::string_view target) { return http_get(port_, target).value(); }
  HttpResponse options(std::string_view target) { return http_request(port_, "OPTIONS", target).value(); }

  CapturedLines lines_;
  std::unique_ptr<web::testing::TestServer> server_;
  std::uint16_t port_ = 0;
};

// Keeps the names in the order the answer lists them, so expect_preflight can check their order.
std::vector<std::string> header_names(const HttpResponse& response) {
  std::vector<std::string> names;
  for (const auto& [name, value] : response.headers) names.push_back(name);
  return names;
}

void expect_preflight(const HttpResponse& response) {
  EXPECT_EQ(response.status, 204);
  EXPECT_EQ(response.body, "");
  // A 204 answer carries no Content-Length.
  EXPECT_EQ(response.header("Content-Length"), nullptr);
  // Asserted first because the lines below dereference it.
  ASSERT_NE(response.header("Access-Control-Max-Age"), nullptr);
  EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(*response.header("Access-Control-Allow-Methods"), "GET");
  EXPECT_EQ(*response.header("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(*response.header("Access-Control-Max-Age"), "86400");
  EXPECT_EQ(*response.header("Allow"), "OPTIONS, GET");
  // The five preflight headers come first, in their order, before the
  // security headers and the framework's own.
  std::vector<std::string> names = header_names(response);
  // Cuts the list to five names; an answer with fewer names then fails ElementsAre.
  names.resize(std::min<std::size_t>(names.size(), 5));
  EXPECT_THAT(names, ::testing::ElementsAre("Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                                            "Access-Control-Allow-Headers", "Access-Control-Max-Age", "Allow"));
  // Exactly one origin header, even though the framework adds headers of its own.
  EXPECT_EQ(response.header_count("Access-Control-Allow-Origin"), 1u);
}

// Runs the same targets without and with the fairing, so the preflight headers are shown to come
// from the route. The 404 on /other shows the route covers only the prefix.
TEST_F(FairingsTest, PreflightAnswersEveryPathUnderThePrefixWithOrWithoutTheFairing) {
  for (bool cors : {false, true}) {
    SCOPED_TRACE(cors ? "CORS attached" : "CORS not attached");
    launch(false, cors);
    for (const char* target : {"/tovrel/v2/entities", "/tovrel", "/tovrel/", "/tovrel/no/such/route?x=1"}) {
      SCOPED_TRACE(target);
      HttpResponse response = options(target);
      expect_preflight(response);
      // The framework's security headers are still present on the preflight answer.
      EXPECT_EQ(*response.header("X-Content-Type-Options"), "nosniff");
    }
    EXPECT_EQ(options("/other").status, 404);
    TearDown();
  }
}

// Covers a routed answer, a default 404 (/nothing) and a 404 after every route stepped aside. Then
// it relaunches without CORS and checks that the headers are absent.
TEST_F(FairingsTest, CorsHeadersGoOnEveryAnswerOnlyWhenAttached) {
  launch(false, true);
  for (const char* target : {"/tovrel/plain", "/nothing", "/tovrel/aside"}) {
    SCOPED_TRACE(target);
    HttpResponse response = get(target);
    EXPECT_EQ(*response.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(*response.header("Access-Control-Allow-Methods"), "GET");
    EXPECT_EQ(*response.header("Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(*response.header("X-Frame-Options"), "SAMEORIGIN");
  }
  // An origin the route set itself, under any letter case, gives way to "*".
  HttpResponse foreign = get("/tovrel/foreign");
  EXPECT_EQ(foreign.header_count("Access-Control-Allow-Origin"), 1u);
  EXPECT_EQ(*foreign.header("Access-Control-Allow-Origin"), "*");
  TearDown();

  launch(false, false);
  for (const char* target : {"/tovrel/plain", "/nothing"}) {
    HttpResponse response = get(target);
    EXPECT_EQ(response.header("Access-Control-Allow-Origin"), nullptr) << target;
    EXPECT_EQ(response.header("Access-Control-Allow-Methods"), nullptr) << target;
  }
}

// Five requests give four lines. /elsewhere matches no route, so nothing is printed for it.
// Requests go out one after another, so the lines arrive in request order.
TEST_F(FairingsTest, TimerPrintsOneLinePerRoutedRequestOnly) {
  launch(true, true);
  EXPECT_EQ(get("/tovrel/plain").status, 200);
  EXPECT_EQ(get("/tovrel/plain?season=1&day=5").status, 200);
  // All routes stepped aside: still timed, under the last route tried.
  EXPECT_EQ(get("/tovrel/aside").status, 404);
  // No route has this path: nothing printed.
  EXPECT_EQ(get("/elsewhere").status, 404);
  // The OPTIONS request is answered by cors_preflight and timed under that name.
  EXPECT_EQ(options("/tovrel/x").status, 204);

  const std::vector<std::string> lines = lines_.take();
  ASSERT_EQ(lines.size(), 4u);
  const std::string prefixes[] = {
      "\x1b[31;1mplain\x1b[m\x1b[1m + no params\x1b[m-> \x1b[4m",
      "\x1b[31;1mplain\x1b[m\x1b[1m + day=5 season=1 \x1b[m-> \x1b[4m",
      "\x1b[31;1maside\x1b[m\x1b[1m + no params\x1b[m-> \x1b[4m",
      "\x1b[31;1mcors_preflight\x1b[m\x1b[1m + no params\x1b[m-> \x1b[4m",
  };
  // The duration is digits, an optional fraction ending in a nonzero digit, and a unit ("µs" as
  // its UTF-8 bytes C2 B5), followed by the reset escape and the newline.
  const ::testing::Matcher<std::string> duration =
      ::testing::MatchesRegex("[0-9]+(\\.[0-9]*[1-9])?(ns|\xC2\xB5s|ms|s)\x1b\\[m\n");
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(lines[i].substr(0, prefixes[i].size()), prefixes[i]) << i;
    EXPECT_THAT(lines[i].substr(prefixes[i].size()), duration) << i;
  }
}

// Drives the fairing without a server. An answer with no start mark prints nothing. A second
// on_request keeps the first mark, so the printed time covers the whole 2 ms sleep.
TEST(RequestTimerFairing, KeepsTheFirstStartMarkAndSkipsRequestsWithoutOne) {
  std::vector<std::string> lines;
  RequestTimer timer([&](std::string_view line) { lines.emplace_back(line); });
  web::Response response;

  web::Request unmarked = *web::Request::from_target("GET", "/tovrel/plain");
  unmarked.route_name = "plain";
  timer.on_response(unmarked, response);
  EXPECT_TRUE(lines.empty());

  web::Request request = *web::Request::from_target("GET", "/tovrel/plain?a=1");
  timer.on_request(request);
  std::this_thread::sleep_for(2ms);
  timer.on_request(request);  // a second call keeps the earlier mark
  // Set by hand, since no router runs here.
  request.route_name = "plain";
  timer.on_response(request, response);
  ASSERT_EQ(lines.size(), 1u);
  // At least the 2 ms slept: milliseconds, or seconds on a machine that
  // stalls, never a smaller unit.
  EXPECT_THAT(lines[0], ::testing::ContainsRegex("[0-9]m?s\x1b\\[m\n$"));
}

}  // namespace
}  // namespace tovrel::player
