// Handler work on lanes of the work pool, its cancellation, and streamed
// bodies, against a real server on a loopback port.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/web/form.h"
#include "platform/web/server.h"
#include "platform/web/testing/http_client.h"
#include "platform/web/testing/raw_client.h"
#include "platform/web/testing/test_server.h"

namespace platform::web {
namespace {

using namespace std::chrono_literals;
using testing::HttpConnection;
using testing::http_get;
using testing::quiet_settings;
using testing::TestServer;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  for (auto waited = 0ms; waited < limit; waited += 10ms) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// The body of part i: `size` copies of one letter, so that a part out of
// place shows.
std::string part_text(std::size_t i, std::size_t size) { return std::string(size, static_cast<char>('a' + i % 26)); }

std::string expected_body(std::size_t parts, std::size_t size) {
  std::string body;
  for (std::size_t i = 0; i < parts; ++i) body += part_text(i, size);
  return body;
}

// `parts` parts of `size` bytes; at part `fail` (when given) it fails, by its
// own answer or by throwing. Every pull is counted.
class CountedParts : public BodySource {
 public:
  CountedParts(std::size_t parts, std::size_t size, std::optional<std::size_t> fail, bool throws,
               std::atomic<int>& pulls, std::atomic<int>* released = nullptr)
      : parts_(parts), size_(size), fail_(fail), throws_(throws), pulls_(pulls), released_(released) {}
  ~CountedParts() override {
    if (released_ != nullptr) ++*released_;
  }

  Step next(std::string& out) override {
    ++pulls_;
    if (fail_ && next_ == *fail_) {
      if (throws_) throw std::runtime_error("part failed on purpose");
      return Step::Failed;
    }
    out += part_text(next_, size_);
    return ++next_ < parts_ ? Step::More : Step::Done;
  }
  HandlerResult failure() override { return Response::raw(500, "broken part"); }

 private:
  std::size_t parts_;
  std::size_t size_;
  std::optional<std::size_t> fail_;
  bool throws_;
  std::atomic<int>& pulls_;
  std::atomic<int>* released_;
  std::size_t next_ = 0;
};

// A body whose part `hold_at` waits until the test lets it go on
// (`held_open`) or its client has gone, with the parts before it gathered.
class HeldParts : public CountedParts {
 public:
  HeldParts(std::size_t parts, std::size_t size, std::optional<std::size_t> fail, std::size_t hold_at,
            std::atomic<int>& pulls, std::atomic<int>& entered, const std::atomic<bool>& open,
            Cancellation cancellation)
      : CountedParts(parts, size, fail, false, pulls),
        hold_at_(hold_at),
        entered_(entered),
        open_(open),
        cancellation_(std::move(cancellation)) {}

  Step next(std::string& out) override {
    if (pulled_++ == hold_at_) {
      ++entered_;
      for (int i = 0; i < 2000 && !open_ && !cancellation_.requested(); ++i) std::this_thread::sleep_for(5ms);
    }
    return CountedParts::next(out);
  }

 private:
  std::size_t hold_at_;
  std::atomic<int>& entered_;
  const std::atomic<bool>& open_;
  Cancellation cancellation_;
  std::size_t pulled_ = 0;
};

struct Shared {
  std::shared_ptr<WorkLane> narrow;  // one thread
  std::shared_ptr<WorkLane> wide;    // two threads
  std::atomic<int> pulls{0};
  std::atomic<int> held_entered{0};
  std::atomic<bool> held_open{false};
  std::atomic<int> narrow_streams{0};  // placed on the narrow lane
  // Room of the answer budget taken by /take, until /give-back.
  std::mutex taken_mutex;
  AnswerBudget::Reservation taken;
  std::atomic<int> endless_released{0};  // endless bodies the server let go of
  std::atomic<int> blocked_entered{0};
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> waiting{false};
  std::atomic<bool> saw_cancellation{false};
};

class LanesAndStreams : public ::testing::Test {
 protected:
  void start(ServerSettings settings = quiet_settings()) {
    test_ = std::make_unique<TestServer>(2, std::move(settings));
    auto shared = std::make_shared<Shared>();
    shared_ = shared.get();
    shared->narrow = test_->runtime().work_pool().make_lane("narrow", 1);
    shared->wide = test_->runtime().work_pool().make_lane("wide", 2);
    test_->state().manage(shared);
    LanePicker narrow = [](const Request&, const State& state) { return state.get<Shared>().narrow.get(); };
    LanePicker wide = [](const Request&, const State& state) { return state.get<Shared>().wide.get(); };
    // /stream and /narrow-stream?parts=&size=[&fail=][&throw]; /held also
    // takes hold_at=.
    auto stream = [](Request& request, const State& state) -> HandlerResult {
      QueryForm form(request.query_text());
      auto parts = form.optional("parts", parse_integer<std::size_t>).value_or(1);
      auto size = form.optional("size", parse_integer<std::size_t>).value_or(1);
      auto fail = form.optional("fail", parse_integer<std::size_t>);
      bool throws = form.optional("throw", parse_text).has_value();
      auto hold_at = form.optional("hold_at", parse_integer<std::size_t>);
      Shared& shared = state.get<Shared>();
      if (*request.route_name == "held") {
        return Response::streamed(kJsonContentType,
                                  std::make_shared<HeldParts>(parts, size, fail, hold_at.value_or(0), shared.pulls,
                                                              shared.held_entered, shared.held_open,
                                                              request.cancellation));
      }
      return Response::streamed(kJsonContentType,
                                std::make_shared<CountedParts>(parts, size, fail, throws, shared.pulls));
    };
    LanePicker narrow_counted = [](const Request&, const State& state) {
      Shared& shared = state.get<Shared>();
      ++shared.narrow_streams;
      return shared.narrow.get();
    };
    auto mounted = test_->server().mount("/", {
        Route{"stream", Method::Get, "/stream", stream, wide},
        Route{"narrow_stream", Method::Get, "/narrow-stream", stream, narrow_counted},
        Route{"held", Method::Get, "/held", stream, narrow},
        Route{"take", Method::Get, "/take",
              [](Request& request, const State& state) -> HandlerResult {
                QueryForm form(request.query_text());
                auto bytes = form.optional("bytes", parse_integer<std::size_t>).value_or(1);
                AnswerBudget::Reservation reservation = request.reserve_answer();
                for (int i = 0; i < 2000 && !reservation.resize(bytes); ++i) std::this_thread::sleep_for(5ms);
                Shared& shared = state.get<Shared>();
                std::lock_guard lock(shared.taken_mutex);
                shared.taken = std::move(reservation);
                return Response::plain_text("taken");
              },
              narrow_counted},
        Route{"give_back", Method::Get, "/give-back",
              [](Request&, const State& state) -> HandlerResult {
                Shared& shared = state.get<Shared>();
                std::lock_guard lock(shared.taken_mutex);
                shared.taken.release();
                return Response::plain_text("given back");
              }},
        Route{"whole", Method::Get, "/whole",
              [](Request& request, const State&) -> HandlerResult {
                QueryForm form(request.query_text());
                auto size = form.optional("size", parse_integer<std::size_t>).value_or(1);
                return Response::plain_text(std::string(size, 'w'));
              }},
        Route{"endless", Method::Get, "/endless",
              [](Request&, const State& state) -> HandlerResult {
                Shared& shared = state.get<Shared>();
                return Response::streamed(kJsonContentType,
                                          std::make_shared<CountedParts>(std::size_t(-1), 64 * 1024, std::nullopt,
                                                                         false, shared.pulls, &shared.endless_released));
              },
              wide},
        Route{"blocked", Method::Get, "/blocked",
              [](Request&, const State& state) -> HandlerResult {
                Shared& shared = state.get<Shared>();
                ++shared.blocked_entered;
                shared.opened.wait();
                return Response::plain_text("unblocked");
              },
              narrow},
        Route{"wait", Method::Get, "/wait",
              [](Request& request, const State& state) -> HandlerResult {
                Shared& shared = state.get<Shared>();
                shared.waiting = true;
                for (int i = 0; i < 1000 && !request.cancellation.requested(); ++i) std::this_thread::sleep_for(10ms);
                shared.saw_cancellation = request.cancellation.requested();
                return Response::plain_text("waited");
              },
              wide},
        Route{"quick", Method::Get, "/quick",
              [](Request&, const State&) -> HandlerResult { return Response::plain_text("quick"); }, wide},
        Route{"inline", Method::Get, "/inline",
              [](Request&, const State&) -> HandlerResult { return Response::plain_text("inline"); }},
        Route{"maybe_quick", Method::Get, "/maybe-quick",
              [](Request&, const State&) -> HandlerResult { return Response::plain_text("from the lane"); }, narrow,
              [](Request& request, const State&) -> std::optional<Response> {
                if (request.query_text() != "quick") return std::nullopt;
                return Response::plain_text("quick " + *request.route_name);
              }},
    });
    ASSERT_TRUE(mounted.has_value()) << mounted.error();
    ASSERT_TRUE(test_->start().has_value());
  }

  void TearDown() override {
    if (shared_ != nullptr) {
      try {
        shared_->open.set_value();
      } catch (const std::future_error&) {
      }
    }
    test_.reset();
  }

  std::uint16_t port() const { return test_->port(); }

  // A budget of 5 MiB whose last 512 KiB are for answers of at most
  // 64 KiB: large answers may hold 4.5 MiB between them.
  static ServerSettings small_budget() {
    ServerSettings settings = quiet_settings();
    settings.answer_budget = 5 * 1024 * 1024;
    settings.small_answer = 64 * 1024;
    settings.small_answer_room = 512 * 1024;
    return settings;
  }

  // Sends a request on a fresh connection, to read its answer later.
  HttpConnection send(const std::string& target, const char* version = "HTTP/1.1") {
    auto connection = HttpConnection::connect(port());
    EXPECT_TRUE(connection.has_value());
    EXPECT_TRUE(connection->send_raw("GET " + target + " " + version + "\r\nHost: x\r\n\r\n").has_value());
    return std::move(*connection);
  }
  int status_of(const std::string& target, const char* version = "HTTP/1.1") {
    auto answer = send(target, version).read_response();
    return answer ? answer->status : 0;
  }

  std::unique_ptr<TestServer> test_;
  Shared* shared_ = nullptr;
};

TEST_F(LanesAndStreams, ABodyThatEndsUnderTheSwitchGoesOutWholeWithItsLength) {
  start();
  for (std::size_t parts : {1u, 4u}) {
    auto answer = http_get(port(), "/stream?parts=" + std::to_string(parts) + "&size=1000");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(*answer->header("Content-Type"), "application/json");
    EXPECT_EQ(*answer->header("Content-Length"), std::to_string(parts * 1000));
    EXPECT_EQ(answer->header("Transfer-Encoding"), nullptr);
    EXPECT_EQ(answer->body, expected_body(parts, 1000));
  }
}

TEST_F(LanesAndStreams, ALongerBodyGoesOutInChunksAndTheConnectionStaysOpen) {
  start();
  auto connection = HttpConnection::connect(port());
  ASSERT_TRUE(connection.has_value());
  const std::size_t size = 512 * 1024;  // 12 parts: 6 MiB
  auto answer = connection->get("/stream?parts=12&size=" + std::to_string(size));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  ASSERT_NE(answer->header("Transfer-Encoding"), nullptr);
  EXPECT_EQ(*answer->header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(answer->header("Content-Length"), nullptr);
  EXPECT_EQ(*answer->header("X-Content-Type-Options"), "nosniff");  // the response fairings ran on the head
  EXPECT_TRUE(answer->body == expected_body(12, size));
  auto next = connection->get("/inline");
  ASSERT_TRUE(next.has_value()) << next.error();
  EXPECT_EQ(next->body, "inline");
}

TEST_F(LanesAndStreams, AFailureBeforeAnyByteWentOutAnswersInsteadOfTheBody) {
  start();
  // Its own answer, or the default error page of a handler failure.
  auto failed = http_get(port(), "/stream?parts=12&size=524288&fail=7");
  ASSERT_TRUE(failed.has_value()) << failed.error();
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body, "broken part");
  auto thrown = http_get(port(), "/stream?parts=12&size=524288&fail=7&throw");
  ASSERT_TRUE(thrown.has_value()) << thrown.error();
  EXPECT_EQ(thrown->status, 500);
  EXPECT_EQ(*thrown->header("Content-Type"), kHtmlContentType);
}

TEST_F(LanesAndStreams, AFailureAfterTheHeadEndsTheConnectionWithoutTheLastChunk) {
  start();
  for (const char* how : {"", "&throw"}) {
    auto cut = http_get(port(), std::string("/stream?parts=12&size=524288&fail=10") + how);
    ASSERT_FALSE(cut.has_value()) << "a cut answer was taken for a whole one";
    EXPECT_NE(cut.error().find("inside a chunked body"), std::string::npos) << cut.error();
  }
  EXPECT_EQ(http_get(port(), "/inline")->body, "inline");
}

// HTTP/1.0 has no chunked coding: the body is gathered whole, within the
// answer budget, and a body the budget cannot hold is refused.
TEST_F(LanesAndStreams, AnHttp10ClientGetsTheBodyWholeWithinTheAnswerBudget) {
  start(small_budget());
  auto ask = [&](const std::string& target, const char* version) {
    auto connection = HttpConnection::connect(port());
    EXPECT_TRUE(connection.has_value());
    EXPECT_TRUE(connection->send_raw("GET " + target + " " + version + "\r\nHost: x\r\n\r\n").has_value());
    return connection->read_response();
  };
  auto whole = ask("/stream?parts=8&size=524288", "HTTP/1.0");  // 4 MiB
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(*whole->header("Content-Length"), std::to_string(8 * 524288));
  EXPECT_TRUE(whole->body == expected_body(8, 524288));
  auto refused = ask("/stream?parts=12&size=524288", "HTTP/1.0");  // 6 MiB
  ASSERT_TRUE(refused.has_value()) << refused.error();
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(*refused->header("Content-Type"), kPlainTextContentType);
  EXPECT_EQ(refused->body, answer_too_large().body);
  // Streamed in chunks, the same body needs room for a chunk at a time.
  auto chunked = ask("/stream?parts=12&size=524288", "HTTP/1.1");
  ASSERT_TRUE(chunked.has_value()) << chunked.error();
  EXPECT_EQ(chunked->status, 200);
}

TEST_F(LanesAndStreams, AClientThatLeavesStopsItsStreamedBody) {
  start();
  {
    // A client that never reads: the server's writes soon wait on it,
    // however large the machine's socket buffers are.
    testing::RawClient client(port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send("GET /endless HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Past the switch the head goes out, and the body is being streamed.
    ASSERT_TRUE(client.answer_started(10s));
  }  // the client goes away with the answer unread
  // The server sees it gone, stops pulling and lets the body go.
  ASSERT_TRUE(eventually([&] { return shared_->endless_released == 1; }, 10s));
  const int pulled = shared_->pulls;
  EXPECT_GE(pulled, 64);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(shared_->pulls, pulled);
}

// HEAD of a streamed body gets the head GET gets, and the body is pulled no
// further than it takes to know that head: to its end under the switch, to
// the switch past it (where HTTP/1.1 announces chunks, and HTTP/1.0, whose
// GET would wait for the whole body, no length at all).
TEST_F(LanesAndStreams, AHeadOfAStreamedBodyPullsNoFurtherThanItsHeadNeeds) {
  start();
  struct Case {
    const char* target;
    const char* version;
    int pulls;
    const char* length;  // the Content-Length announced, or nullptr
    bool chunked;
  };
  const Case cases[] = {
      {"/stream?parts=4&size=1000", "HTTP/1.1", 4, "4000", false},
      {"/stream?parts=4&size=1000", "HTTP/1.0", 4, "4000", false},
      {"/stream?parts=12&size=524288", "HTTP/1.1", 8, nullptr, true},
      {"/stream?parts=12&size=524288", "HTTP/1.0", 8, nullptr, false},
      {"/endless", "HTTP/1.1", 64, nullptr, true},
      {"/stream?parts=12&size=524288&fail=3", "HTTP/1.1", 4, "11", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.version);
    shared_->pulls = 0;
    auto connection = HttpConnection::connect(port());
    ASSERT_TRUE(connection.has_value());
    const std::string keep = std::string(c.version) == "HTTP/1.0" ? "Connection: keep-alive\r\n" : "";
    ASSERT_TRUE(connection->send_raw("HEAD " + std::string(c.target) + " " + c.version + "\r\nHost: x\r\n" + keep + "\r\n")
                    .has_value());
    auto head = connection->read_response(true);
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_EQ(shared_->pulls, c.pulls);
    EXPECT_EQ(head->header("Content-Length") ? *head->header("Content-Length") : "none", c.length ? c.length : "none");
    EXPECT_EQ(head->header("Transfer-Encoding") != nullptr, c.chunked);
    EXPECT_EQ(*head->header("X-Content-Type-Options"), "nosniff");
    if (std::string(c.target) == "/endless") continue;
    // The connection serves on, and GET gets the same head.
    auto get = connection->get(c.target);
    ASSERT_TRUE(get.has_value()) << get.error();
    EXPECT_EQ(get->status, head->status);
    if (std::string(c.version) == "HTTP/1.1") {
      EXPECT_EQ(get->header("Content-Length") ? *get->header("Content-Length") : "none", c.length ? c.length : "none");
      EXPECT_EQ(get->header("Transfer-Encoding") != nullptr, c.chunked);
    }
  }
  EXPECT_TRUE(eventually([&] { return shared_->endless_released == 1; }));
}

// Six requests queued on a lane of one thread hold that thread only: other
// lanes and the socket threads go on answering.
TEST_F(LanesAndStreams, RequestsQueuedOnOneLaneLeaveTheOthersFree) {
  start();
  std::vector<std::future<Expected<testing::HttpResponse, std::string>>> blocked;
  for (int i = 0; i < 6; ++i) blocked.push_back(std::async(std::launch::async, [this] { return http_get(port(), "/blocked"); }));
  ASSERT_TRUE(eventually([&] { return shared_->blocked_entered == 1; }));
  for (const char* path : {"/quick", "/inline", "/quick"}) {
    auto answer = http_get(port(), path);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 200);
  }
  EXPECT_EQ(shared_->blocked_entered, 1);
  shared_->open.set_value();
  for (auto& answer : blocked) {
    auto got = answer.get();
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->body, "unblocked");
  }
}

// A route's quick answer is made where the request was read, even while its
// lane is taken; a request it declines waits for the lane.
TEST_F(LanesAndStreams, AQuickAnswerNeedsNoLaneAndADeclinedOneWaitsForIt) {
  start();
  auto blocked = std::async(std::launch::async, [this] { return http_get(port(), "/blocked"); });
  ASSERT_TRUE(eventually([&] { return shared_->blocked_entered == 1; }));
  auto quick = http_get(port(), "/maybe-quick?quick");
  ASSERT_TRUE(quick.has_value()) << quick.error();
  EXPECT_EQ(quick->body, "quick maybe_quick");
  auto declined = std::async(std::launch::async, [this] { return http_get(port(), "/maybe-quick"); });
  EXPECT_EQ(declined.wait_for(200ms), std::future_status::timeout);
  shared_->open.set_value();
  EXPECT_EQ(declined.get()->body, "from the lane");
  EXPECT_EQ(blocked.get()->body, "unblocked");
}

// However it leaves, and whatever it sent that the server has not read yet
// (a stray byte, its next request), a client that has gone is seen gone.
TEST_F(LanesAndStreams, AClientThatLeavesCancelsItsRunningWork) {
  start();
  for (const char* unread : {"", "X", "GET /inline HTTP/1.1\r\nHost: x\r\n\r\n"}) {
    for (bool reset : {false, true}) {
      SCOPED_TRACE(std::string("unread \"") + unread + (reset ? "\", then a reset" : "\", then the end of stream"));
      shared_->waiting = false;
      shared_->saw_cancellation = false;
      {
        testing::RawClient client(port());
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n"));
        ASSERT_TRUE(eventually([&] { return shared_->waiting.load(); }));
        ASSERT_TRUE(client.send(unread));  // after the request was read: left in the socket
        if (reset) client.reset();
      }
      EXPECT_TRUE(eventually([&] { return shared_->saw_cancellation.load(); }));
    }
  }
}

// A body that is refused, fails or loses its client gives its share of the
// answer budget back at once: the large answer queued behind it on the same
// thread of the same lane gets the room.
TEST_F(LanesAndStreams, ABodyThatEndsEarlyGivesItsBudgetBackAtOnce) {
  start(small_budget());
  const std::string behind = "/narrow-stream?parts=8&size=524288";  // 4 MiB, gathered whole
  struct Case {
    const char* what;
    std::string target;
    const char* version;
    int status;  // 0: its client leaves
  };
  const Case cases[] = {
      {"refused", "/held?parts=12&size=524288", "HTTP/1.0", 503},
      {"failed", "/held?parts=12&size=524288&fail=7", "HTTP/1.0", 500},
      {"abandoned", "/held?parts=12&size=1048576&hold_at=1", "HTTP/1.1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shared_->held_open = false;
    shared_->held_entered = 0;
    shared_->narrow_streams = 0;
    std::optional<HttpConnection> first = send(c.target, c.version);
    ASSERT_TRUE(eventually([&] { return shared_->held_entered == 1; }));
    HttpConnection next = send(behind, "HTTP/1.0");
    ASSERT_TRUE(eventually([&] { return shared_->narrow_streams == 1; }));  // queued behind the first
    if (c.status == 0) {
      first.reset();
    } else {
      shared_->held_open = true;
      auto answer = first->read_response();
      ASSERT_TRUE(answer.has_value()) << answer.error();
      EXPECT_EQ(answer->status, c.status);
    }
    auto answer = next.read_response();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body.size(), 8u * 524288);
  }
}

// While large answers hold the budget, the next large one is refused
// (streamed under the switch or built whole) and small ones are served.
TEST_F(LanesAndStreams, ABudgetTakenByLargeAnswersRefusesLargeOnesAndServesSmallOnes) {
  start(small_budget());
  // 3 MiB gathered (in 4 MiB of room), then held: under the switch,
  // nothing has gone out.
  HttpConnection holder = send("/held?parts=4&size=1048576&hold_at=3");
  ASSERT_TRUE(eventually([&] { return shared_->held_entered == 1; }));
  const std::string large_stream = "/stream?parts=4&size=524288";  // 2 MiB
  const std::string large_whole = "/whole?size=2097152";
  EXPECT_EQ(status_of(large_stream), 503);
  EXPECT_EQ(status_of(large_stream, "HTTP/1.0"), 503);
  EXPECT_EQ(status_of(large_whole), 503);
  for (const char* small : {"/inline", "/quick", "/whole?size=60000", "/stream?parts=2&size=30000"}) {
    EXPECT_EQ(status_of(small), 200) << small;
  }
  shared_->held_open = true;
  auto held = holder.read_response();
  ASSERT_TRUE(held.has_value()) << held.error();
  EXPECT_EQ(held->status, 200);
  EXPECT_EQ(held->body.size(), 4u * 1048576);
  EXPECT_EQ(status_of(large_stream), 200);
  EXPECT_EQ(status_of(large_whole), 200);
}

// A chunk that finds no room in the budget waits for it: the answer goes on
// once room is given back, and ends, cut, when none comes within the write
// timeout.
TEST_F(LanesAndStreams, AChunkWaitsForRoomInTheBudgetUpToTheWriteTimeout) {
  ServerSettings settings = small_budget();
  settings.write_timeout = 1s;
  start(settings);
  const std::size_t part = 524288;
  for (bool room_comes_back : {true, false}) {
    SCOPED_TRACE(room_comes_back ? "room comes back" : "no room comes");
    shared_->held_open = false;
    shared_->held_entered = 0;
    shared_->narrow_streams = 0;
    // 3.5 MiB gathered, then held; then the first chunk (4 MiB) goes out.
    HttpConnection streamed = send("/held?parts=12&size=" + std::to_string(part) + "&hold_at=7");
    ASSERT_TRUE(eventually([&] { return shared_->held_entered == 1; }));
    // Queued behind it on its lane: 3 MiB taken as soon as the first chunk
    // has gone, before the next chunk looks for its room (2 MiB).
    HttpConnection taker = send("/take?bytes=3145728");
    ASSERT_TRUE(eventually([&] { return shared_->narrow_streams == 1; }));
    auto answer = std::async(std::launch::async, [&] { return streamed.read_response(); });
    shared_->held_open = true;
    auto taken = taker.read_response();
    ASSERT_TRUE(taken.has_value()) << taken.error();
    ASSERT_EQ(taken->body, "taken");
    if (room_comes_back) {
      EXPECT_EQ(answer.wait_for(200ms), std::future_status::timeout) << "a chunk went out without room";
      EXPECT_EQ(status_of("/give-back"), 200);
      auto whole = answer.get();
      ASSERT_TRUE(whole.has_value()) << whole.error();
      EXPECT_TRUE(whole->body == expected_body(12, part));
    } else {
      auto cut = answer.get();
      ASSERT_FALSE(cut.has_value());
      EXPECT_NE(cut.error().find("inside a chunked body"), std::string::npos) << cut.error();
      EXPECT_EQ(status_of("/give-back"), 200);
    }
  }
}

// At the end of a stop the connections are closed by force and the work
// still running for them is cancelled, so that the runtime ends at once.
TEST_F(LanesAndStreams, AForcedStopCancelsTheWorkStillRunning) {
  ServerSettings settings = quiet_settings();
  settings.shutdown.grace = 0;
  settings.shutdown.mercy = 0;
  start(settings);
  auto in_flight = std::async(std::launch::async, [this] { return http_get(port(), "/wait"); });
  ASSERT_TRUE(eventually([&] { return shared_->waiting.load(); }));
  test_->server().shutdown();
  EXPECT_TRUE(test_->server().wait().has_value());
  EXPECT_TRUE(eventually([&] { return shared_->saw_cancellation.load(); }));
  EXPECT_TRUE(test_->runtime().stop_within(5s));
  EXPECT_FALSE(in_flight.get().has_value());
}

}  // namespace
}  // namespace platform::web
