// One connection seen from the client: plain answers written straight to the
// socket, the time limits that follow the connection's latest read, and the
// write timeout, of answers from memory and from memory files alike.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/sendable_bytes.h"
#include "platform/web/server.h"
#include "platform/web/testing/http_client.h"
#include "platform/web/testing/raw_client.h"
#include "platform/web/testing/test_server.h"

namespace platform::web {
namespace {

using namespace std::chrono_literals;
using testing::HttpConnection;
using testing::quiet_settings;
using testing::RawClient;
using testing::TestServer;

// Routes whose answers carry only distinct, framing-free fields, which the
// server writes without Beast's serializer.
void mount_plain_routes(TestServer& test) {
  auto mounted = test.server().mount("/", {
      Route{"json", Method::Get, "/json", [](Request&, const State&) -> HandlerResult {
              return Response::json("{\"ok\":true}");
            }},
      Route{"none", Method::Get, "/none", [](Request&, const State&) -> HandlerResult {
              return Response::raw(204, "dropped");
            }},
  });
  ASSERT_TRUE(mounted.has_value()) << mounted.error();
}

TEST(Connection, PlainAnswersKeepTheConnectionsFramingIntact) {
  ServerSettings settings = quiet_settings();
  settings.ident = "Tovrel";
  TestServer test(2, settings);
  mount_plain_routes(test);
  ASSERT_TRUE(test.start().has_value());

  auto connection = HttpConnection::connect(test.port());
  ASSERT_TRUE(connection.has_value()) << connection.error();
  // Pipelined: a body, a HEAD (the body's length is announced, the body not
  // sent), a status without a body, and a last body; each answer must end
  // exactly where the next begins.
  ASSERT_TRUE(connection
                  ->send_raw("GET /json HTTP/1.1\r\nHost: x\r\n\r\n"
                             "HEAD /json HTTP/1.1\r\nHost: x\r\n\r\n"
                             "GET /none HTTP/1.1\r\nHost: x\r\n\r\n"
                             "GET /json HTTP/1.1\r\nHost: x\r\n\r\n")
                  .has_value());
  auto first = connection->read_response();
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(first->body, "{\"ok\":true}");
  EXPECT_EQ(*first->header("Content-Type"), "application/json");
  EXPECT_EQ(*first->header("Server"), "Tovrel");
  EXPECT_EQ(first->header_count("Date"), 1u);
  EXPECT_EQ(first->header("Connection"), nullptr);
  auto head = connection->read_response(true);
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(*head->header("Content-Length"), "11");
  EXPECT_EQ(head->body, "");
  auto none = connection->read_response();
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_EQ(none->status, 204);
  EXPECT_EQ(none->header("Content-Length"), nullptr);
  auto last = connection->read_response();
  ASSERT_TRUE(last.has_value()) << last.error();
  EXPECT_EQ(last->body, "{\"ok\":true}");

  // HTTP/1.0 closes unless the client asks to keep the connection.
  auto kept = HttpConnection::connect(test.port());
  ASSERT_TRUE(kept->send_raw("GET /json HTTP/1.0\r\nConnection: keep-alive\r\n\r\n").has_value());
  auto kept_answer = kept->read_response();
  ASSERT_TRUE(kept_answer.has_value()) << kept_answer.error();
  EXPECT_EQ(*kept_answer->header("Connection"), "keep-alive");
  ASSERT_TRUE(kept->send_raw("GET /json HTTP/1.0\r\n\r\n").has_value());
  auto closing_answer = kept->read_response();
  ASSERT_TRUE(closing_answer.has_value()) << closing_answer.error();
  EXPECT_EQ(closing_answer->body, "{\"ok\":true}");
  EXPECT_EQ(closing_answer->header("Connection"), nullptr);
  EXPECT_TRUE(kept->closed_by_peer(2s));
}

TEST(Connection, KeepAliveTimeCountsFromTheLatestRead) {
  // Pauses between requests well under the keep-alive time, and a test
  // well over it, leave room for a machine that stalls its threads.
  ServerSettings settings = quiet_settings();
  settings.keep_alive = 2;
  TestServer test(2, settings);
  mount_plain_routes(test);
  ASSERT_TRUE(test.start().has_value());

  // Busy for well over the keep-alive time: every request is answered on the
  // same connection.
  auto connection = HttpConnection::connect(test.port());
  ASSERT_TRUE(connection.has_value()) << connection.error();
  for (int i = 0; i < 6; ++i) {
    auto answer = connection->get("/json");
    ASSERT_TRUE(answer.has_value()) << "request " << i << ": " << answer.error();
    std::this_thread::sleep_for(500ms);
  }
  // Then idle: dropped about two seconds after the last answer, not at once.
  auto idle_since = std::chrono::steady_clock::now();
  EXPECT_FALSE(connection->closed_by_peer(1s));
  EXPECT_TRUE(connection->closed_by_peer(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - idle_since, 6s);
}

TEST(Connection, AnAnswerTheClientDoesNotReadIsCutOffAtTheWriteTimeout) {
  // More than the socket buffers of both ends hold, so that writing it to a
  // client that reads nothing has to wait.
  const std::size_t big_answer_bytes = testing::more_than_socket_buffers_hold();
  constexpr auto kWriteTimeout = 300ms;
  ServerSettings settings = quiet_settings();
  settings.write_timeout = kWriteTimeout;
  TestServer test(2, settings);
  mount_plain_routes(test);
  // The same answer made in memory, and shared from a memory file, which is
  // sent another way.
  std::shared_ptr<const SendableBytes> in_file =
      SendableBytes::in_memory_file(std::vector<std::uint8_t>(big_answer_bytes, 'x'));
  ASSERT_NE(in_file, nullptr);
  auto mounted = test.server().mount(
      "/", {Route{"big", Method::Get, "/big", [big_answer_bytes](Request&, const State&) -> HandlerResult {
                    return Response::plain_text(std::string(big_answer_bytes, 'x'));
                  }},
            Route{"big_file", Method::Get, "/big-file", [&in_file, big_answer_bytes](Request&, const State&) -> HandlerResult {
                    std::string_view bytes(reinterpret_cast<const char*>(in_file->bytes().data()), big_answer_bytes);
                    return Response::shared(kPlainTextContentType, {in_file, bytes, in_file->file()});
                  }}});
  ASSERT_TRUE(mounted.has_value()) << mounted.error();
  ASSERT_TRUE(test.start().has_value());

  for (const char* target : {"/big", "/big-file"}) {
    SCOPED_TRACE(target);
    RawClient stuck(test.port());
    ASSERT_TRUE(stuck.connected());
    ASSERT_TRUE(stuck.send(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    // The write has begun once the first bytes arrive; the timeout counts
    // from its start, so this wait outlasts it whatever the machine's pace.
    ASSERT_TRUE(stuck.answer_started(10s));
    std::this_thread::sleep_for(kWriteTimeout + 700ms);
    // Reading now finds the part of the answer that the buffers held, then
    // the end of the stream: the rest was never sent.
    std::size_t received = 0;
    ASSERT_TRUE(stuck.read_to_end(5s, received)) << "the connection is still open after the write timeout";
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, big_answer_bytes);
    // Other clients are served as before.
    EXPECT_EQ(testing::http_get(test.port(), "/json")->status, 200);
  }
}

}  // namespace
}  // namespace platform::web
