// Clients that try to tie the program up: header blocks at and past the
// limit, endless header floods, a client that sends one byte at a time, a
// client that never reads its (large) answer, and pipelined requests. Each
// gets a 4xx answer or a closed connection in bounded time, and other
// clients are served meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/server.h"
#include "platform/web/testing/raw_client.h"
#include "testing/e2e/small_archive.h"
#include "testing/e2e/tovrel_server.h"
#include "testing/tape/tape_writer.h"

namespace testing_e2e {
namespace {

using namespace std::chrono_literals;
using platform::web::testing::HttpConnection;
using platform::web::testing::RawClient;
using Clock = std::chrono::steady_clock;

constexpr auto kKeepAlive = 1s;
// The stop's grace and mercy periods, shortened from their defaults (2 s and
// 3 s) so that a stop that has to wait for both stays quick.
constexpr auto kGrace = 1s;
constexpr auto kMercy = 1s;
constexpr const char* kCoffee = "/tovrel/database/coffee";
// An entity whose answer is larger than the socket buffers of both ends can
// hold, so that a server writing it to a client that does not read must
// wait.
const std::size_t kBigDocumentBytes = std::max<std::size_t>(24 * 1024 * 1024, platform::web::testing::more_than_socket_buffers_hold());
constexpr const char* kBigEntity = "/tovrel/v2/entities?type=big&id=blob";

std::string request_text(std::string_view target, std::string_view extra_headers = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" + std::string(extra_headers) + "\r\n";
}

class HostileHttpE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    write_small_archive(server_.app_dir(), {});
    testing_tape::TapeWriter tape;
    tape.entity("blob").base = testing_tape::Json{{"blob", std::string(kBigDocumentBytes, 'x')}};
    tape.write(server_.app_dir() + "/archive/tapes", "big");
    server_.write_config(config_text({}, "",
                                     "keep_alive = " + std::to_string(kKeepAlive.count()) + "\nshutdown = { grace = " +
                                         std::to_string(kGrace.count()) + ", mercy = " + std::to_string(kMercy.count()) +
                                         " }\n"));
    ASSERT_TRUE(server_.start()) << server_.stderr_text();
  }
  void TearDown() override {
    if (!server_.running()) return;  // a test that stopped it checked the exit itself
    EXPECT_EQ(server_.get(kCoffee).status, 418) << "the program no longer serves";
    ProcessExit exit = server_.stop();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
  }

  // One request on a fresh connection answered within `limit`.
  void expect_served_within(std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    EXPECT_EQ(server_.get(kCoffee).status, 418);
    EXPECT_LT(Clock::now() - start, limit) << "another client was kept waiting";
  }

  int status_for(std::string_view bytes) {
    auto connection = HttpConnection::connect(server_.port());
    if (!connection || !connection->send_raw(bytes)) return -1;
    auto answer = connection->read_response();
    return answer ? answer->status : 0;
  }

  TovrelServer server_;
};

TEST_F(HostileHttpE2e, HeaderBlocksAreServedUpToTheLimitAndRefusedWith431Beyond) {
  // The parser finds the end of a header block a little past the limit in
  // some layouts, so "past" is clearly past.
  constexpr std::size_t kLimit = platform::web::kHeaderLimit;
  constexpr std::size_t kUnder = kLimit - 256;
  constexpr std::size_t kPast = kLimit + 4096;
  auto padded_header = [](std::size_t block_size) {
    const std::size_t fixed = request_text(kCoffee, "X-Pad: \r\n").size();
    return request_text(kCoffee, "X-Pad: " + std::string(block_size - fixed, 'p') + "\r\n");
  };
  auto padded_target = [](std::size_t block_size) {
    const std::string target = std::string(kCoffee) + "?q=";
    const std::size_t fixed = request_text(target).size();
    return request_text(target + std::string(block_size - fixed, 'q'));
  };
  auto many_headers = [](std::size_t block_size) {
    std::string lines;
    for (int i = 0; request_text(kCoffee, lines).size() + 16 <= block_size; ++i) {
      lines += "X-" + std::to_string(100000 + i) + ": v\r\n";
    }
    return request_text(kCoffee, lines);
  };
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  const Case cases[] = {
      {"one long header under the limit", padded_header(kUnder), 418},
      {"one long header past the limit", padded_header(kPast), 431},
      {"a long request line under the limit", padded_target(kUnder), 418},
      {"a long request line past the limit", padded_target(kPast), 431},
      {"many short headers under the limit", many_headers(kUnder), 418},
      {"many short headers past the limit", many_headers(kPast), 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto connection = HttpConnection::connect(server_.port());
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection->send_raw(c.bytes).has_value());
    auto answer = connection->read_response();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, c.status);
    // A refused header block ends the connection.
    if (c.status == 431) {
      EXPECT_TRUE(connection->closed_by_peer(2s));
    }
  }
}

TEST_F(HostileHttpE2e, EndlessHeaderFloodsAreCutAtTheLimitWhileOthersAreServed) {
  // Each flooder offers far more header bytes than any socket buffer holds:
  // a program that stops reading at the limit refuses the rest, so either the
  // sends fail or the answer is 431. One that kept reading would take it all.
  constexpr int kFlooders = 8;
  constexpr std::size_t kFloodBytes = 16 * 1024 * 1024;
  std::atomic<int> unchecked{0};
  std::vector<std::thread> flooders;
  for (int f = 0; f < kFlooders; ++f) {
    flooders.emplace_back([&] {
      RawClient client(server_.port());
      if (!client.connected()) {
        ++unchecked;
        return;
      }
      std::string chunk;
      for (int i = 0; chunk.size() < 64 * 1024; ++i) chunk += "X-Flood-" + std::to_string(i) + ": flood\r\n";
      bool all_sent = client.send("GET /tovrel/database/coffee HTTP/1.1\r\nHost: x\r\n");
      for (std::size_t sent = 0; all_sent && sent < kFloodBytes; sent += chunk.size()) all_sent = client.send(chunk);
      std::size_t received = 0;
      std::string answer;
      client.read_to_end(5s, received, &answer);
      const bool refused = answer.starts_with("HTTP/1.1 431 ");
      if ((all_sent && !refused) || (received > 0 && !refused)) ++unchecked;
    });
  }
  std::this_thread::sleep_for(50ms);
  expect_served_within(2s);
  for (std::thread& flooder : flooders) flooder.join();
  EXPECT_EQ(unchecked.load(), 0) << "a flood was read in full, or answered other than 431";
}

TEST_F(HostileHttpE2e, AClientSendingOneByteAtATimeIsDroppedAtTheKeepAliveTime) {
  // The keep-alive time bounds the whole request, not the gap between
  // bytes: a client that trickles a valid request is still dropped.
  constexpr auto kByteGap = 250ms;
  RawClient slow(server_.port());
  ASSERT_TRUE(slow.connected());
  const std::string request = request_text(kCoffee);
  const auto start = Clock::now();
  std::optional<Clock::duration> dropped_after;
  for (std::size_t i = 0; i < request.size() && !dropped_after; ++i) {
    if (!slow.send(request.substr(i, 1))) dropped_after = Clock::now() - start;
    if (i == 2) expect_served_within(2s);
    std::this_thread::sleep_for(kByteGap);
  }
  ASSERT_TRUE(dropped_after.has_value()) << "the whole request went through one byte at a time";
  // Dropped after the keep-alive time; noticed by the client within two gaps.
  EXPECT_LT(*dropped_after, kKeepAlive + 2 * kByteGap + 1s);
}

TEST_F(HostileHttpE2e, AClientThatNeverReadsItsAnswerHoldsUpNeitherOthersNorTheStop) {
  std::vector<std::unique_ptr<RawClient>> stuck;
  for (int i = 0; i < 4; ++i) {
    stuck.push_back(std::make_unique<RawClient>(server_.port()));
    ASSERT_TRUE(stuck.back()->connected());
    ASSERT_TRUE(stuck.back()->send(request_text(kBigEntity)));
  }
  // Building a 24 MiB answer takes a while under the sanitizers on a busy
  // machine; once its first bytes arrive, its write is what stalls.
  for (auto& client : stuck) ASSERT_TRUE(client->answer_started(30s)) << "no answer was started";
  for (int i = 0; i < 5; ++i) expect_served_within(2s);
  // The big answer itself still reaches a client that reads it.
  auto big = HttpConnection::connect(server_.port());
  ASSERT_TRUE(big.has_value());
  auto answer = big->get(kBigEntity);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_GT(answer->body.size(), kBigDocumentBytes);

  // Stopping closes the stalled writes after the grace and mercy periods at
  // the latest.
  const auto start = Clock::now();
  ProcessExit exit = server_.stop(SIGTERM, 15s);
  EXPECT_TRUE(exit.exited) << "ended by signal " << exit.signal;
  EXPECT_EQ(exit.status, 0);
  EXPECT_LT(Clock::now() - start, kGrace + kMercy + 1500ms);
}

TEST_F(HostileHttpE2e, PipelinedRequestsAreAnsweredInOrder) {
  std::string batch;
  std::vector<int> expected;
  for (int i = 0; i < 30; ++i) {
    const bool entity = i % 3 == 1;
    batch += request_text(entity ? "/tovrel/v2/entities?type=team&id=team-one" : (i % 3 == 2 ? "/nowhere" : kCoffee));
    expected.push_back(entity ? 200 : (i % 3 == 2 ? 404 : 418));
  }
  auto connection = HttpConnection::connect(server_.port());
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->send_raw(batch).has_value());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto answer = connection->read_response();
    ASSERT_TRUE(answer.has_value()) << "answer " << i << ": " << answer.error();
    EXPECT_EQ(answer->status, expected[i]) << "answer " << i;
    if (expected[i] == 200) {
      EXPECT_NE(answer->body.find("Alpha Prime"), std::string::npos);
    }
  }
}

TEST_F(HostileHttpE2e, ABadRequestInAPipelineEndsTheConnectionAfterTheAnswersBeforeIt) {
  auto connection = HttpConnection::connect(server_.port());
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->send_raw(request_text(kCoffee) + "NOT A REQUEST\r\n\r\n" + request_text(kCoffee)).has_value());
  auto first = connection->read_response();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->status, 418);
  auto second = connection->read_response();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->status, 400);
  EXPECT_TRUE(connection->closed_by_peer(2s)) << "the request after the bad one was answered";
}

TEST_F(HostileHttpE2e, APipelineEndingInAHalfRequestIsAnsweredThenDropped) {
  auto connection = HttpConnection::connect(server_.port());
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->send_raw(request_text(kCoffee) + "GET /tovrel/database/coffee HTTP/1.1\r\nHo").has_value());
  auto first = connection->read_response();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->status, 418);
  EXPECT_TRUE(connection->closed_by_peer(kKeepAlive + 3s));
}

}  // namespace
}  // namespace testing_e2e
