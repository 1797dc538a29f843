/*
 * Checks the dispatcher end to end without networking: the order in which fairings run, stepping
 * aside and its logged warnings, the default 404 and 500 pages, and redirects. Recorder fairings
 * leave a trace in the response headers of what they saw. State and Headers get short checks of
 * their own lookup rules.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

#include "platform/web/dispatcher.h"
#include "platform/web/form.h"

namespace platform::web {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// Records the order in which fairings see a request and what routing left
// behind for the response callbacks.
class Recorder : public Fairing {
 public:
  explicit Recorder(std::string tag) : tag_(std::move(tag)) {}
  std::string name() const override { return tag_; }
  // The trail lives in the request's local storage: the first recorder creates an empty string
  // there and each one appends its tag and ">", so two recorders leave "a>b>".
  void on_request(Request& request) override { request.local.get_or_set<std::string>("") += tag_ + ">"; }
  void on_response(const Request& request, Response& response) override {
    const std::string* trail = request.local.get<std::string>();
    // add rather than set keeps one X-Trail value per recorder, each ending in "<" and that
    // recorder's tag.
    response.headers.add("X-Trail", (trail ? *trail : "") + "<" + tag_);
    response.headers.add("X-Route", request.route_name.value_or("(none)"));
    // A yes here shows that SecurityHeaders, attached first, ran its response callback before this
    // one.
    response.headers.set("X-Saw-Nosniff", response.headers.contains("X-Content-Type-Options") ? "yes" : "no");
  }

 private:
  std::string tag_;
};

struct Fixture {
  Fixture() {
    fairings.push_back(std::make_shared<SecurityHeaders>());
    fairings.push_back(std::make_shared<Recorder>("a"));
    fairings.push_back(std::make_shared<Recorder>("b"));
  }
  Response get(std::string_view target, std::string_view method = "GET") {
    Request request = *Request::from_target(method, target);
    // A dispatcher is built for each call over the fixture's members, so a logger replaced between
    // calls is the one the next request uses.
    Dispatcher dispatcher(router, state, fairings, logger, std::string("TestIdent"));
    return dispatcher.handle(request);
  }
  Router router;
  State state;
  std::vector<std::shared_ptr<Fairing>> fairings;
  Logger logger{LogLevel::Critical, false};
};

Route route(std::string name, std::string pattern, Handler handler) {
  return Route{std::move(name), Method::Get, std::move(pattern), std::move(handler)};
}

TEST(Dispatcher, FairingsRunInAttachmentOrderAfterTheSecurityHeaders) {
  Fixture f;
  ASSERT_TRUE(f.router.mount("/", {route("hello", "/hello", [](Request&, const State&) -> HandlerResult {
                                 return Response::json("{\"a\":1}");
                               })}).has_value());
  Response r = f.get("/hello");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"a\":1}");
  EXPECT_EQ(*r.headers.get("Content-Type"), "application/json");
  // Both request callbacks ran before routing and both response callbacks after it, in attachment
  // order, so each trail value holds the full request trail "a>b>".
  EXPECT_EQ(r.headers.get_all("X-Trail"), (std::vector<std::string>{"a>b><a", "a>b><b"}));
  EXPECT_EQ(*r.headers.get("X-Route"), "hello");
  EXPECT_EQ(*r.headers.get("X-Saw-Nosniff"), "yes");
  EXPECT_EQ(*r.headers.get("X-Frame-Options"), "SAMEORIGIN");
  EXPECT_EQ(*r.headers.get("Permissions-Policy"), "interest-cohort=()");
  EXPECT_EQ(*r.headers.get("Server"), "TestIdent");
}

TEST(Dispatcher, SecurityHeadersKeepValuesTheAnswerAlreadyHas) {
  Fixture f;
  ASSERT_TRUE(f.router.mount("/", {route("framed", "/", [](Request&, const State&) -> HandlerResult {
                                 return Response::plain_text("x").with_header("x-frame-options", "DENY");
                               })}).has_value());
  Response r = f.get("/");
  // set_if_absent compares names without case, so the handler's lower-case field keeps its single
  // DENY value.
  EXPECT_EQ(r.headers.get_all("X-Frame-Options"), std::vector<std::string>{"DENY"});
}

TEST(Dispatcher, SteppingAsideLogsTriesTheNextRouteAndEndsInNotFound) {
  Fixture f;
  f.logger = Logger(LogLevel::Critical, false);
  auto needs_type = [](Request& request, const State&) -> HandlerResult {
    QueryForm form(request.query_text());
    auto type = form.required("type", parse_text);
    // A missing field makes the route step aside with a warning, not fail.
    if (form.failed()) return Forward::query_mismatch(form.errors());
    return Response::plain_text("type " + *type);
  };
  ASSERT_TRUE(f.router.mount("/", {route("first", "/x", needs_type),
                                   route("second", "/<any>", [](Request& r, const State&) -> HandlerResult {
                                     if (r.query_text() == "pass") return Forward{};
                                     return Response::plain_text("second");
                                   })}).has_value());
  EXPECT_EQ(f.get("/x?type=a").body, "type a");

  CaptureStdout();
  Response second = f.get("/x");
  std::string log = GetCapturedStdout();
  EXPECT_EQ(second.body, "second");
  // The step-aside warning is printed to standard output even at the Critical level.
  EXPECT_EQ(log, "query string failed to match declared route\n    => missing field `type`\n");

  CaptureStdout();
  Response none = f.get("/x?pass");
  GetCapturedStdout();
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(*none.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(none.body.find("404: Not Found"), std::string::npos);
  // Routing leaves the route name at the last route that stepped aside.
  EXPECT_EQ(*none.headers.get("X-Route"), "second");  // the last route tried
  EXPECT_EQ(*none.headers.get("X-Content-Type-Options"), "nosniff");

  Response unrouted = f.get("/x/y/z");
  EXPECT_EQ(unrouted.status, 404);
  // The test expects no route to match three segments, so no route name is set and the recorder
  // writes its fallback.
  EXPECT_EQ(*unrouted.headers.get("X-Route"), "(none)");
  EXPECT_EQ(unrouted.headers.get_all("X-Trail").size(), 2u);  // fairings still ran
}

TEST(Dispatcher, LogLevelOffSilencesTheStepAsideWarning) {
  Fixture f;
  f.logger = Logger(LogLevel::Off, false);
  ASSERT_TRUE(f.router.mount("/", {route("aside", "/", [](Request&, const State&) -> HandlerResult {
                                 return Forward::param_guard("r_idx", "u16", "IntParseError { kind: InvalidDigit }");
                               })}).has_value());
  CaptureStdout();
  EXPECT_EQ(f.get("/").status, 404);
  // At LogLevel::Off the step-aside still ends in a 404 but prints nothing.
  EXPECT_EQ(GetCapturedStdout(), "");
  f.logger = Logger(LogLevel::Critical, false);
  CaptureStdout();
  f.get("/");
  EXPECT_EQ(GetCapturedStdout(),
            "`r_idx: u16` param guard parsed forwarding with error IntParseError { kind: InvalidDigit }\n");
}

TEST(Dispatcher, HandlerFailuresAnswer500ReleaseLocksAndPrintTheCause) {
  Fixture f;
  auto mutex = std::make_shared<std::mutex>();
  ASSERT_TRUE(f.state.manage(mutex));
  ASSERT_TRUE(f.router.mount("/", {route("throws", "/throw", [](Request&, const State& state) -> HandlerResult {
                                     // The lock is taken before the throw, so the test can check
                                     // that unwinding released it before the 500 was made.
                                     std::lock_guard lock(state.get<std::mutex>());
                                     throw std::runtime_error("premature end of input");
                                   }),
                                   route("unknown", "/unknown", [](Request&, const State&) -> HandlerResult {
                                     throw 42;
                                   }),
                                   route("redirect", "/go/<to>", [](Request& r, const State&) -> HandlerResult {
                                     return redirect_see_other("https://video.example/embed/" + *r.param("to") + "?");
                                   }),
                                   route("raw", "/raw", [](Request&, const State&) -> HandlerResult {
                                     return Response::raw(500, "entity not found");
                                   })}).has_value());
  CaptureStderr();
  Response thrown = f.get("/throw");
  std::string cause = GetCapturedStderr();
  EXPECT_EQ(thrown.status, 500);
  EXPECT_NE(thrown.body.find("500: Internal Server Error"), std::string::npos);
  EXPECT_EQ(*thrown.headers.get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(cause.find("premature end of input"), std::string::npos);
  EXPECT_NE(cause.find("throws"), std::string::npos);
  EXPECT_TRUE(mutex->try_lock());  // the handler's lock was released
  mutex->unlock();

  CaptureStderr();
  EXPECT_EQ(f.get("/unknown").status, 500);
  GetCapturedStderr();

  // %2D decodes to a hyphen in the dynamic segment, which gives a valid Location.
  Response redirect = f.get("/go/a%2Db");
  EXPECT_EQ(redirect.status, 303);
  EXPECT_EQ(*redirect.headers.get("Location"), "https://video.example/embed/a-b?");
  EXPECT_EQ(redirect.body, "");

  CaptureStderr();
  // %20 decodes to a space, which the redirect refuses: the answer is a 500 with no Location, and
  // the refusal is printed on standard error.
  Response invalid = f.get("/go/a%20b");
  EXPECT_NE(GetCapturedStderr().find("Invalid URI used for redirect."), std::string::npos);
  EXPECT_EQ(invalid.status, 500);
  EXPECT_FALSE(invalid.headers.contains("Location"));

  // Response::raw is a normal answer, not a failure, so its 500 status and its body pass through
  // with no default page and no Content-Type.
  Response raw = f.get("/raw");
  EXPECT_EQ(raw.status, 500);
  EXPECT_EQ(raw.body, "entity not found");
  EXPECT_FALSE(raw.headers.contains("Content-Type"));
}

TEST(State, OneValuePerTypeLookedUpByType) {
  State state;
  EXPECT_TRUE(state.emplace<int>(5));
  // A second value of a type already held is refused, and the first is kept.
  EXPECT_FALSE(state.emplace<int>(6));
  EXPECT_EQ(state.get<int>(), 5);
  EXPECT_EQ(state.try_get<double>(), nullptr);
  // get throws std::logic_error for a type never stored, where try_get gives null.
  EXPECT_THROW(state.get<double>(), std::logic_error);
}

TEST(Headers, SetReplacesEveryValueIgnoringCase) {
  Headers headers;
  headers.add("Access-Control-Allow-Origin", "https://a.example");
  headers.add("access-control-allow-origin", "https://b.example");
  headers.add("Vary", "Origin");
  // set drops every value whose name matches without case and appends one field spelled as given,
  // so the last field has the new spelling and two fields remain with Vary.
  headers.set("Access-Control-Allow-Origin", "*");
  EXPECT_EQ(headers.get_all("ACCESS-CONTROL-ALLOW-ORIGIN"), std::vector<std::string>{"*"});
  EXPECT_EQ(headers.fields().back().name, "Access-Control-Allow-Origin");
  EXPECT_EQ(headers.size(), 2u);
}

}  // namespace
}  // namespace platform::web
