/*
 * Tests that run a Server on a loopback port and talk to it through the testing HTTP client, plus
 * tests of launch failures and of the Runtime's repeating tasks. ServerTest::launch builds a
 * four-worker runtime and a server with two tagging fairings, a Gate and a SharedText in its
 * state, and a set of toy routes. It then starts the server and runs wait() on a thread of its
 * own. TearDown shuts the server down and waits for that thread before it drops the server and
 * then the runtime. The Gate holds one handler mid-request, so that the stop tests can act while
 * an answer is still being made.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <stdexcept>
#include <thread>

#include "platform/web/server.h"
#include "platform/web/testing/http_client.h"
#include "platform/web/testing/test_server.h"

namespace platform::web {
namespace {

using namespace std::chrono_literals;
using testing::HttpConnection;
using testing::http_get;
using testing::http_request;
using testing::quiet_settings;

// Adds one X-Order field with its tag to every answer. Because headers.add keeps repeated names,
// two attached fairings leave two fields, and their order shows the order the fairings ran in.
class TagFairing : public Fairing {
 public:
  explicit TagFairing(std::string tag) : tag_(std::move(tag)) {}
  std::string name() const override { return tag_; }
  void on_response(const Request&, Response& response) override { response.headers.add("X-Order", tag_); }

 private:
  std::string tag_;
};

// A gate that a handler waits on until the test opens it.
struct Gate {
  // The slow handler sets this once it is running. A promise can be set only once, so the slow
  // route is reached at most once for each launched server.
  std::promise<void> entered;
  std::promise<void> open;
  // Shared so that the handler can wait on it while the test keeps the promise `open` and sets it.
  std::shared_future<void> opened = open.get_future().share();
};

// Bytes that answers share, owned by the server's state.
struct SharedText {
  // One pointer held by the server's state. Once every answer that used the bytes has been
  // written, its use count is back to 1.
  std::shared_ptr<const std::string> text = std::make_shared<const std::string>(std::string(100000, 's') + "end");
};

// A server with toy routes on a loopback port of its own, waited for on a
// thread of the test.
class ServerTest : public ::testing::Test {
 protected:
  // Each test calls this at most once. An ASSERT that fails here returns from launch only, and the
  // calling test then goes on with the failure recorded.
  void launch(ServerSettings settings = quiet_settings()) {
    runtime_ = std::move(Runtime::create(4).value());
    server_ = std::make_unique<Server>(std::move(settings));
    server_->attach(std::make_shared<TagFairing>("first"));
    server_->attach(std::make_shared<TagFairing>("second"));
    // Managed before start, so that the handlers' state.get<Gate>() and state.get<SharedText>()
    // find them.
    server_->state().manage(std::make_shared<Gate>());
    server_->state().manage(std::make_shared<SharedText>());
    // /pick matches both "aside" and "fallback". The tests show "aside" answering first, and a
    // Forward from it reaching "fallback".
    auto ok = server_->mount("/", {
        Route{"json", Method::Get, "/json", [](Request&, const State&) -> HandlerResult {
                return Response::json("{\"ok\":true}");
              }},
        Route{"aside", Method::Get, "/pick", [](Request& r, const State&) -> HandlerResult {
                // A query of "skipall" also contains "skip", so it steps aside here and then again
                // in "fallback", which leaves the default 404.
                if (r.query_text().find("skip") != std::string_view::npos) return Forward{};
                return Response::plain_text("first");
              }},
        Route{"fallback", Method::Get, "/<what>", [](Request& r, const State&) -> HandlerResult {
                if (r.query_text().find("skipall") != std::string_view::npos) return Forward{};
                // The pattern binds "what", so the dereference has a value. The value arrives
                // already decoded from its percent escapes.
                return Response::plain_text("fallback " + *r.param("what"));
              }},
        Route{"throws", Method::Get, "/throw/now", [](Request&, const State&) -> HandlerResult {
                // Routing turns this into a 500 answer and logs the exception's text to stderr.
                throw std::runtime_error("handler blew up");
              }},
        Route{"shared", Method::Get, "/shared/text", [](Request& r, const State& state) -> HandlerResult {
                const std::shared_ptr<const std::string>& text = state.get<SharedText>().text;
                // The answer refers to the state's bytes rather than copying them. The session
                // keeps the owner pointer until the write ends and then lets it go, which is what
                // the use-count check in the shared-body test waits for.
                Response response = Response::shared(kPlainTextContentType, {text, *text});
                // A repeated field sends the answer through the general writer.
                if (r.query_text() == "twice") {
                  response.headers.add("X-Twice", "1");
                  response.headers.add("X-Twice", "2");
                }
                return response;
              }},
        Route{"raw", Method::Get, "/raw/error", [](Request&, const State&) -> HandlerResult {
                // No content type of its own. "entity not found" is 16 bytes, the Content-Length
                // the test expects.
                return Response::raw(500, "entity not found");
              }},
        Route{"teapot", Method::Get, "/tea/pot", [](Request&, const State&) -> HandlerResult {
                return Response::plain_text("Coffee?").with_status(418);
              }},
        Route{"slow", Method::Get, "/slow/gate", [](Request&, const State& state) -> HandlerResult {
                Gate& gate = state.get<Gate>();
                gate.entered.set_value();
                gate.opened.wait();
                return Response::plain_text("done");
              }},
        Route{"preflight", Method::Options, "/<_..>", [](Request&, const State&) -> HandlerResult {
                return Response::raw(204, "").with_header("Allow", "OPTIONS, GET");
              }},
    });
    ASSERT_TRUE(ok.has_value()) << ok.error();
    auto started = server_->start(*runtime_);
    ASSERT_TRUE(started.has_value()) << started.error().detail();
    // Read after start, once the socket is bound.
    port_ = server_->port();
    // wait() blocks until the server stops. Its Expected result is checked by the stop and signal
    // tests.
    waiter_ = std::async(std::launch::async, [this] { return server_->wait(); });
  }

  // Shutdown comes first, then the wait() thread is joined, so the server is never destroyed while
  // wait() still runs on it. The server is reset before the runtime it was started on.
  void TearDown() override {
    if (server_) {
      server_->shutdown();
      if (waiter_.valid()) waiter_.wait();
    }
    server_.reset();
    runtime_.reset();
  }

  std::unique_ptr<Runtime> runtime_;
  std::unique_ptr<Server> server_;
  std::future<Expected<void, LaunchError>> waiter_;
  std::uint16_t port_ = 0;
};

TEST_F(ServerTest, AnswersJsonWithSecurityHeadersAndFairingsInOrder) {
  launch();
  auto r = http_get(port_, "/json");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->reason, "OK");
  EXPECT_EQ(r->body, "{\"ok\":true}");
  EXPECT_EQ(*r->header("Content-Type"), "application/json");
  // 11 is the length of {"ok":true}.
  EXPECT_EQ(*r->header("Content-Length"), "11");
  EXPECT_EQ(*r->header("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(*r->header("X-Frame-Options"), "SAMEORIGIN");
  EXPECT_EQ(*r->header("Permissions-Policy"), "interest-cohort=()");
  EXPECT_EQ(*r->header("Server"), "Tovrel");
  // One field from each fairing. The loop below checks that "first" comes before "second", the
  // order of attach.
  ASSERT_EQ(r->header_count("X-Order"), 2u);
  std::vector<std::string> order;
  for (const auto& [name, value] : r->headers) {
    if (name == "X-Order") order.push_back(value);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));

  // The query takes no part in matching /tea/pot.
  auto teapot = http_get(port_, "/tea/pot?ignored=1");
  EXPECT_EQ(teapot->status, 418);
  // The reason phrase comes from the status code alone, since with_status set only the number.
  EXPECT_EQ(teapot->reason, "I'm a teapot");
  EXPECT_EQ(*teapot->header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(teapot->body, "Coffee?");
}

TEST_F(ServerTest, SteppingAsideReachesTheNextRouteThenTheDefault404) {
  launch();
  EXPECT_EQ(http_get(port_, "/pick")->body, "first");
  EXPECT_EQ(http_get(port_, "/pick?skip")->body, "fallback pick");
  auto none = http_get(port_, "/pick?skipall");
  EXPECT_EQ(none->status, 404);
  EXPECT_EQ(*none->header("Content-Type"), "text/html; charset=utf-8");
  // With no route left, the default catcher answers with an HTML page.
  EXPECT_NE(none->body.find("404: Not Found"), std::string::npos);
  EXPECT_EQ(*none->header("X-Content-Type-Options"), "nosniff");  // catchers' answers pass the fairings too
  // Three segments do not match the single segment of "/<what>", and no route answers.
  EXPECT_EQ(http_get(port_, "/a/b/c")->status, 404);
  EXPECT_EQ(http_get(port_, "/%C3%28")->body, "fallback \xEF\xBF\xBD(");  // not UTF-8: replaced
}

TEST_F(ServerTest, HandlerFailureAnswers500AndTheServerServesOn) {
  launch();
  ::testing::internal::CaptureStderr();
  auto failed = http_get(port_, "/throw/now");
  // The 500 is answered before the log text is read back.
  std::string stderr_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(failed.has_value()) << failed.error();
  EXPECT_EQ(failed->status, 500);
  EXPECT_NE(failed->body.find("500: Internal Server Error"), std::string::npos);
  EXPECT_NE(stderr_text.find("handler blew up"), std::string::npos);
  // The thrown exception ended neither the server nor its later answers.
  EXPECT_EQ(http_get(port_, "/json")->status, 200);
}

TEST_F(ServerTest, RawAnswerHasContentLengthAndNoContentType) {
  launch();
  auto r = http_get(port_, "/raw/error");
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body, "entity not found");
  // Content-Length is set even though Response::raw sets no Content-Type.
  EXPECT_EQ(*r->header("Content-Length"), "16");
  EXPECT_EQ(r->header("Content-Type"), nullptr);

  auto preflight = http_request(port_, "OPTIONS", "/any/path");
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->body, "");
  EXPECT_EQ(preflight->header("Content-Length"), nullptr);
  EXPECT_EQ(*preflight->header("Allow"), "OPTIONS, GET");
}

// Shared bytes go out whole by both writers, and a connection lets go of
// them once they are written, though it stays open.
TEST_F(ServerTest, SharedBodiesAreSentWholeAndLetGoOnceWritten) {
  launch();
  const std::shared_ptr<const std::string>& text = server_->state().get<SharedText>().text;
  // Both targets use one connection, so the check below proves the bytes are let go while the
  // connection stays idle and open.
  auto connection = HttpConnection::connect(port_);
  ASSERT_TRUE(connection.has_value()) << connection.error();
  for (std::string target : {"/shared/text", "/shared/text?twice"}) {
    auto r = connection->get(target);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->status, 200);
    // The plain target goes through the gathered write and "?twice" through the general writer;
    // both must give the same length and body.
    EXPECT_EQ(*r->header("Content-Length"), std::to_string(text->size()));
    EXPECT_EQ(*r->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(r->body == *text) << target;
    // The release happens on the server's thread after its write ends, which may come after the
    // client has read the answer, so the count is polled for up to 5 s.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (text.use_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Only the state's own pointer is left; the test's reference at the top of the test adds no
    // count.
    EXPECT_EQ(text.use_count(), 1) << target;
  }
}

TEST_F(ServerTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  launch();
  auto connection = HttpConnection::connect(port_);
  ASSERT_TRUE(connection.has_value());
  for (int i = 0; i < 3; ++i) {
    auto r = connection->get("/json");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->status, 200);
    // An HTTP/1.1 connection that is kept alive gets no Connection field.
    EXPECT_EQ(r->header("Connection"), nullptr);
  }
  // Two pipelined requests are answered in order.
  ASSERT_TRUE(connection->send_raw("GET /pick HTTP/1.1\r\nHost: x\r\n\r\nGET /json HTTP/1.1\r\nHost: x\r\n\r\n").has_value());
  // Both requests were sent before either answer was read; the answers come back in request order.
  EXPECT_EQ(connection->read_response()->body, "first");
  EXPECT_EQ(connection->read_response()->body, "{\"ok\":true}");
  // HEAD announces the length of GET's body but sends no body, so the next
  // answer on the connection is read intact.
  auto head = connection->request("HEAD", "/json");
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(*head->header("Content-Length"), "11");
  EXPECT_EQ(connection->get("/json")->body, "{\"ok\":true}");
}

// The status and header fields of an answer but its Date, which may turn
// between two answers.
std::vector<std::pair<std::string, std::string>> head_fields(const testing::HttpResponse& answer) {
  // The status line is placed first, so the comparison covers the code, the reason and every field
  // in order.
  std::vector<std::pair<std::string, std::string>> fields{{"status", std::to_string(answer.status) + " " + answer.reason}};
  for (const auto& field : answer.headers) {
    if (field.first != "Date") fields.push_back(field);
  }
  return fields;
}

// HEAD, pipelined in front of GET: the same head, and no body (were one sent,
// the GET answer behind it would not read).
TEST_F(ServerTest, HeadGetsTheHeadOfGetWithoutTheBody) {
  launch();
  // Together these cover the gathered and general writers, a raw answer, a forwarded route, both
  // 404 paths and a handler that throws.
  for (const char* target : {"/json", "/tea/pot", "/raw/error", "/shared/text", "/shared/text?twice", "/pick?skip",
                             "/pick?skipall", "/a/b/c", "/throw/now"}) {
    SCOPED_TRACE(target);
    auto connection = HttpConnection::connect(port_);
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection
                    ->send_raw(std::string("HEAD ") + target + " HTTP/1.1\r\nHost: x\r\n\r\nGET " + target +
                               " HTTP/1.1\r\nHost: x\r\n\r\n")
                    .has_value());
    ::testing::internal::CaptureStderr();
    auto head = connection->read_response(true);
    auto get = connection->read_response();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(head.has_value()) << head.error();
    ASSERT_TRUE(get.has_value()) << get.error();
    EXPECT_EQ(head_fields(*head), head_fields(*get));
    EXPECT_EQ(*head->header("Content-Length"), std::to_string(get->body.size()));
    // A non-empty GET body means that a body wrongly sent after the HEAD answer would have broken
    // the read of the GET answer.
    EXPECT_NE(get->body, "");
  }
  // Other methods still reach only their own routes.
  EXPECT_EQ(http_request(port_, "HEAD", "/any/path")->status, 404);
  EXPECT_EQ(http_request(port_, "POST", "/json")->status, 404);
}

TEST_F(ServerTest, KeepAliveZeroClosesAfterEachAnswer) {
  ServerSettings settings = quiet_settings();
  // Zero turns keep-alive off, so every answer carries "Connection: close". With ident unset, no
  // Server field is sent.
  settings.keep_alive = 0;
  settings.ident = std::nullopt;
  launch(std::move(settings));
  auto connection = HttpConnection::connect(port_);
  auto r = connection->get("/json");
  EXPECT_EQ(*r->header("Connection"), "close");
  EXPECT_EQ(r->header("Server"), nullptr);
  EXPECT_TRUE(connection->closed_by_peer(2s));
}

TEST_F(ServerTest, BadInputGets4xxOrAClosedConnection) {
  ServerSettings settings = quiet_settings();
  // One second: a read waits that long for a request head before the session closes the
  // connection.
  settings.keep_alive = 1;
  launch(std::move(settings));
  {
    auto c = HttpConnection::connect(port_);
    // The answer to bytes that form no acceptable request is framed without keep-alive, so the
    // server closes after it.
    ASSERT_TRUE(c->send_raw("NOT A REQUEST\r\n\r\n").has_value());
    auto r = c->read_response();
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->status, 400);
    EXPECT_TRUE(c->closed_by_peer(2s));
  }
  {
    auto c = HttpConnection::connect(port_);
    // A field of kHeaderLimit bytes takes the head past the parser's header limit, and the session
    // answers that with 431.
    auto r = c->get("/json", {"X-Big: " + std::string(kHeaderLimit, 'a')});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->status, 431);
  }
  {
    auto c = HttpConnection::connect(port_);
    // The length alone is over the body limit, so 413 comes before any body is sent.
    ASSERT_TRUE(c->send_raw("GET /json HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n").has_value());
    EXPECT_EQ(c->read_response()->status, 413);
  }
  {
    auto c = HttpConnection::connect(port_);
    // The asterisk target is not an acceptable target for GET, so the request is refused with 400.
    ASSERT_TRUE(c->send_raw("GET * HTTP/1.1\r\nHost: x\r\n\r\n").has_value());
    EXPECT_EQ(c->read_response()->status, 400);
  }
  {
    // A client that never finishes its request is dropped after the
    // keep-alive time.
    auto c = HttpConnection::connect(port_);
    // The head is left unfinished. The one-second keep-alive deadline closes the connection well
    // inside the 4 s bound below.
    ASSERT_TRUE(c->send_raw("GET /json HTTP/1.1\r\nHost:").has_value());
    auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(c->closed_by_peer(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
  }
  EXPECT_EQ(http_get(port_, "/json")->status, 200);
}

TEST_F(ServerTest, GracefulStopFinishesTheRequestInFlight) {
  launch();
  Gate& gate = server_->state().get<Gate>();
  auto idle = HttpConnection::connect(port_);
  // A finished request leaves this connection idle, waiting for its next request.
  ASSERT_TRUE(idle->get("/json").has_value());
  auto in_flight = std::async(std::launch::async, [this] { return http_get(port_, "/slow/gate"); });
  // Shutdown is requested only once the handler is running, so the request is surely in flight.
  gate.entered.get_future().wait();

  server_->shutdown();
  // The stop cancels an idle connection's pending read, and the session then closes.
  EXPECT_TRUE(idle->closed_by_peer(2s));  // idle connections close at once
  std::this_thread::sleep_for(100ms);
  // The pause gives the stop time to close the acceptor, after which no new connection is taken.
  EXPECT_FALSE(HttpConnection::connect(port_).has_value());  // no longer accepting
  gate.open.set_value();
  auto answer = in_flight.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->body, "done");
  // The answer is still written whole, and it tells the client that the connection ends.
  EXPECT_EQ(*answer->header("Connection"), "close");
  // wait() returns only after the last connection has finished.
  EXPECT_EQ(waiter_.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waiter_.get().has_value());
}

TEST_F(ServerTest, StopClosesConnectionsByForceAfterGraceAndMercy) {
  ServerSettings settings = quiet_settings();
  // No grace and no mercy: connections still busy are closed by force at once.
  settings.shutdown.grace = 0;
  settings.shutdown.mercy = 0;
  launch(std::move(settings));
  Gate& gate = server_->state().get<Gate>();
  auto stuck = std::async(std::launch::async, [this] { return http_get(port_, "/slow/gate"); });
  gate.entered.get_future().wait();
  server_->shutdown();
  // wait() returns although the handler is still running.
  EXPECT_EQ(waiter_.wait_for(5s), std::future_status::ready);
  gate.open.set_value();
  // The client sees its connection closed before any answer, so its request fails.
  EXPECT_FALSE(stuck.get().has_value());  // its connection was closed
}

TEST_F(ServerTest, TerminationSignalStopsTheServer) {
  ServerSettings settings = quiet_settings();
  // The names a stop listens for; "usr2" makes the SIGUSR2 raised below stop the server as a
  // termination would.
  settings.shutdown.signals = {"usr2"};
  launch(std::move(settings));
  std::raise(SIGUSR2);
  ASSERT_EQ(waiter_.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waiter_.get().has_value());
}

TEST(ServerLaunch, FailuresAreReportedWithTheirAbortTexts) {
  auto runtime = std::move(Runtime::create(2).value());
  Server first(quiet_settings());
  ASSERT_TRUE(first.start(*runtime).has_value());

  ServerSettings same_port = quiet_settings();
  // The port already bound by the first server, so this launch fails to bind.
  same_port.port = first.port();
  // At Critical level the bind failure is still logged, as the captured stdout shows.
  same_port.log_level = LogLevel::Critical;
  Server second(same_port);
  ::testing::internal::CaptureStdout();
  auto bind = second.launch(*runtime);
  std::string log = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(bind.has_value());
  EXPECT_EQ(bind.error().kind(), LaunchError::Kind::Bind);
  EXPECT_EQ(bind.error().message(), "aborting due to socket bind error");
  EXPECT_NE(log.find("failed to bind the network socket to 127.0.0.1:" + std::to_string(first.port())),
            std::string::npos);

  ServerSettings bad = quiet_settings();
  bad.log_level = LogLevel::Critical;
  // Any entry in problems makes launch abort before it binds, with the invalid-configuration
  // message.
  bad.problems.push_back("`log_level`: expected one of off, critical, normal, debug");
  Server third(bad);
  ::testing::internal::CaptureStdout();
  auto invalid = third.launch(*runtime);
  log = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message(), "aborting due to invalid configuration");
  EXPECT_NE(log.find("`log_level`"), std::string::npos);
  // The first server is stopped here, before the runtime it runs on is destroyed at the end of the
  // test.
  first.shutdown();
}

TEST(ServerLaunch, LogsSettingsAtNormalLevel) {
  auto runtime = std::move(Runtime::create(1).value());
  ServerSettings settings = quiet_settings();
  // Only at Normal level do the settings, deprecated keys and serving address reach stdout.
  settings.log_level = LogLevel::Normal;
  settings.workers = 3;
  settings.deprecated_keys = {{"log", "profile `default`"}};
  Server server(settings);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(server.start(*runtime).has_value());
  server.shutdown();
  ASSERT_TRUE(server.wait().has_value());
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("found value for deprecated config key `log`"), std::string::npos);
  EXPECT_NE(log.find("workers: 3"), std::string::npos);
  EXPECT_NE(log.find("Serving at http://127.0.0.1:" + std::to_string(server.port())), std::string::npos);
}

TEST(Runtime, RepeatingTaskRunsAtOnceRepeatsAndStopsWhenCancelled) {
  // Zero workers is refused with a message, not a runtime.
  EXPECT_EQ(Runtime::create(0).error(), "Worker threads cannot be set to 0");
  auto runtime = std::move(Runtime::create(2).value());
  std::atomic<int> steps{0};
  std::promise<void> third;
  RepeatingTask task = runtime->spawn_repeating(10ms, [&] {
    // The step count is exactly 3 once, so the promise is set only one time.
    if (++steps == 3) third.set_value();
    return true;
  });
  ASSERT_EQ(third.get_future().wait_for(5s), std::future_status::ready);
  task.cancel();
  // No step runs once cancel() has returned.
  const int at_cancel = steps.load();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(steps.load(), at_cancel);

  // cancel() waits for the step under way: what it does is done by then.
  std::promise<void> entered;
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::atomic<bool> step_done{false};
  // The first step blocks on the gate. Later steps do nothing and return true.
  RepeatingTask slow = runtime->spawn_repeating(1ms, [&] {
    if (!step_done.load()) {
      entered.set_value();
      opened.wait();
      step_done = true;
    }
    return true;
  });
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
  auto cancelled = std::async(std::launch::async, [&] {
    slow.cancel();
    return step_done.load();
  });
  // cancel() is still blocked 50 ms later, because the first step is still held by the gate.
  EXPECT_EQ(cancelled.wait_for(50ms), std::future_status::timeout) << "cancel() did not wait for the step";
  gate.set_value();
  // cancel() returned only after the step had set step_done.
  EXPECT_TRUE(cancelled.get());

  // The first step does not wait for the period.
  std::promise<void> first;
  // An hour's period, yet the first step runs within the 5 s wait.
  RepeatingTask hourly = runtime->spawn_repeating(std::chrono::hours(1), [&] {
    first.set_value();
    return true;
  });
  EXPECT_EQ(first.get_future().wait_for(5s), std::future_status::ready);
  hourly.cancel();

  std::atomic<int> once{0};
  std::promise<void> ran;
  runtime->spawn_repeating(1ms, [&] {
    if (++once == 1) ran.set_value();
    // Returning false ends the task: 50 ms of 1 ms periods later, the count is still 1.
    return false;  // a step that fails ends its task
  });
  ASSERT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(once.load(), 1);
}

}  // namespace
}  // namespace platform::web
