// Bytes that are no good request must never crash the program, hang it or
// tie up a worker: each gets a 4xx answer or a closed connection within the
// keep-alive time, and the program serves on and stops cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "testing/e2e/small_archive.h"
#include "testing/e2e/tovrel_server.h"

namespace testing_e2e {
namespace {

using namespace std::chrono_literals;
using platform::web::testing::HttpConnection;

constexpr auto kKeepAlive = 1s;

class BadInputE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    write_small_archive(server_.app_dir(), {});
    server_.write_config(config_text({}, "", "keep_alive = 1\n"));
    ASSERT_TRUE(server_.start()) << server_.stderr_text();
  }
  void TearDown() override {
    EXPECT_EQ(server_.get("/tovrel/database/coffee").status, 418) << "the program no longer serves";
    ProcessExit exit = server_.stop();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 0);
  }

  // Sends raw bytes on a fresh connection; the answer's status, or 0 when
  // the program closed the connection without one.
  int status_for(std::string_view bytes) {
    auto connection = HttpConnection::connect(server_.port());
    EXPECT_TRUE(connection.has_value());
    if (!connection) return -1;
    EXPECT_TRUE(connection->send_raw(bytes).has_value());
    auto answer = connection->read_response();
    return answer ? answer->status : 0;
  }

  TovrelServer server_;
};

void expect_client_error_or_closed(int status, std::string_view what) {
  EXPECT_TRUE(status == 0 || (status >= 400 && status < 500)) << what << " answered " << status;
}

TEST_F(BadInputE2e, MalformedRequestLinesAreRefused) {
  for (std::string_view bytes : {std::string_view("GARBAGE\r\n\r\n"), std::string_view("GET\r\n\r\n"),
                                 std::string_view("GET /tovrel/database/coffee HTTP/9.9\r\nHost: x\r\n\r\n"),
                                 std::string_view("GET no-slash HTTP/1.1\r\nHost: x\r\n\r\n"),
                                 std::string_view("G\x01T / HTTP/1.1\r\nHost: x\r\n\r\n"),
                                 std::string_view("\r\n\r\n\r\n\r\n")}) {
    expect_client_error_or_closed(status_for(bytes), bytes);
  }
}

TEST_F(BadInputE2e, OversizedHeadersAreRefused) {
  const std::string big_header = "GET /tovrel/database/coffee HTTP/1.1\r\nHost: x\r\nX-Big: " +
                                 std::string(64 * 1024, 'a') + "\r\n\r\n";
  expect_client_error_or_closed(status_for(big_header), "a 64 KiB header");
  std::string many_headers = "GET /tovrel/database/coffee HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 5000; ++i) many_headers += "X-" + std::to_string(i) + ": v\r\n";
  expect_client_error_or_closed(status_for(many_headers + "\r\n"), "5000 headers");
  const std::string long_target = "GET /tovrel/database/coffee?" + std::string(64 * 1024, 'q') + " HTTP/1.1\r\n\r\n";
  expect_client_error_or_closed(status_for(long_target), "a 64 KiB target");
}

TEST_F(BadInputE2e, InvalidEscapesAndBytesThatAreNotUtf8AreReadLeniently) {
  // Malformed escapes are kept as they stand, bytes that are not UTF-8
  // become U+FFFD: the request is answered like any other.
  EXPECT_EQ(server_.get("/tovrel/database/coffee?x=%zz%&%=%").status, 418);
  EXPECT_EQ(server_.get("/tovrel/database/co%ZZffee").status, 404);
  EXPECT_EQ(server_.get("/tovrel/%").status, 404);
  // An optional value that does not parse is absent; a type that names no
  // tape is the store's error, answered as such.
  EXPECT_EQ(server_.get("/tovrel/v2/entities?type=team&count=%FF%FE%C0").status, 200);
  auto unknown_type = server_.get("/tovrel/v2/entities?type=%FF%FE%C0");
  EXPECT_EQ(unknown_type.status, 500);
  EXPECT_EQ(unknown_type.body, "entity type not found");
  expect_client_error_or_closed(status_for("GET /tovrel/database/coffee?x=\xff\xfe HTTP/1.1\r\nHost: x\r\n\r\n"),
                                "raw bytes that are not UTF-8 in the query");
}

TEST_F(BadInputE2e, ARequestWhoseLastTransferCodingIsNotChunkedIsRefusedAndItsBodyNeverServed) {
  // Each body holds a whole request: were it read as the next request on the
  // connection, it would be answered (418) after the 400.
  const std::string smuggled = "GET /tovrel/database/coffee HTTP/1.1\r\nHost: x\r\n\r\n";
  for (std::string_view codings : {"gzip", "chunked, identity", "identity", "chunked, chunked", "",
                                   "chunked\r\nTransfer-Encoding: gzip", "chunked\r\nContent-Length: 5"}) {
    SCOPED_TRACE(codings);
    auto connection = HttpConnection::connect(server_.port());
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection
                    ->send_raw("GET /tovrel/database/coffee HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " +
                               std::string(codings) + "\r\n\r\n" + smuggled)
                    .has_value());
    auto answer = connection->read_response();
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->status, 400);
    EXPECT_TRUE(connection->closed_by_peer(2s)) << "the body was served as a request";
  }
}

TEST_F(BadInputE2e, AChunkedBodyIsReadWholeAndTheConnectionServesOn) {
  for (std::string_view codings : {"chunked", "gzip, chunked", "gzip\r\nTransfer-Encoding: chunked"}) {
    SCOPED_TRACE(codings);
    auto connection = HttpConnection::connect(server_.port());
    ASSERT_TRUE(connection.has_value());
    // The body's chunks spell a request; it must be taken as body, not served.
    ASSERT_TRUE(connection
                    ->send_raw("GET /tovrel/database/coffee HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " +
                               std::string(codings) +
                               "\r\n\r\n4\r\nGET \r\n19\r\n/tovrel/youtube/abc HTTP/\r\n0\r\n\r\n"
                               "GET /tovrel/youtube/abc HTTP/1.1\r\nHost: x\r\n\r\n")
                    .has_value());
    auto first = connection->read_response();
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->status, 418);
    auto second = connection->read_response();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->status, 303);
  }
}

TEST_F(BadInputE2e, AClientThatNeverFinishesItsRequestIsDroppedAfterTheKeepAliveTime) {
  std::vector<HttpConnection> stalled;
  for (std::string_view partial : {std::string_view(""), std::string_view("GET /tovrel/database/coffee HTTP/1.1\r\n"),
                                   std::string_view("GET /tovrel/database/coffee HTTP/1.1\r\nHost: x\r\nX-Half: ")}) {
    auto connection = HttpConnection::connect(server_.port());
    ASSERT_TRUE(connection.has_value());
    ASSERT_TRUE(connection->send_raw(partial).has_value());
    stalled.push_back(std::move(connection).value());
  }
  // Meanwhile the program serves others.
  EXPECT_EQ(server_.get("/tovrel/database/coffee").status, 418);
  for (HttpConnection& connection : stalled) {
    EXPECT_TRUE(connection.closed_by_peer(kKeepAlive + 4s));
  }
}

TEST_F(BadInputE2e, AStalledClientDoesNotHoldUpTheStop) {
  auto connection = HttpConnection::connect(server_.port());
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->send_raw("GET /tovrel/database/coffee HTTP/1.1\r\nHost: x\r\n").has_value());
  std::this_thread::sleep_for(100ms);
  // A program still running after the grace and mercy periods and a margin
  // is killed by the harness, which then shows SIGKILL rather than status 0.
  ProcessExit exit = server_.stop(SIGTERM, 10s);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  // Restart for TearDown's check.
  ASSERT_TRUE(server_.start()) << server_.stderr_text();
}

}  // namespace
}  // namespace testing_e2e
