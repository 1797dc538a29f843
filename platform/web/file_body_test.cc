// Shared bodies sent from the file that holds them: the sending step alone on
// a socket pair, and whole answers over HTTP, which must not differ by a byte
// from the same bodies sent from memory.
#include "platform/web/file_body.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "platform/memory/sendable_bytes.h"
#include "platform/web/server.h"
#include "platform/web/testing/http_client.h"
#include "platform/web/testing/test_server.h"

namespace platform::web {
namespace {

using testing::HttpConnection;
using testing::HttpResponse;
using testing::TestServer;

std::vector<std::uint8_t> body_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>('a' + (i * 31 + i / 4096) % 26);
  return bytes;
}

std::string_view view(const SendableBytes& kept) {
  return {reinterpret_cast<const char*>(kept.bytes().data()), kept.bytes().size()};
}

// A connected pair of stream sockets; the first is the sender, non-blocking,
// with a send buffer far smaller than the bodies sent through it.
struct SocketPair {
  SocketPair() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends.data()), 0);
    const int small = 16 * 1024;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  }
  ~SocketPair() {
    for (int end : ends) {
      if (end >= 0) ::close(end);
    }
  }
  // Everything readable at the second end now.
  std::string drain() {
    std::string got;
    char buffer[65536];
    ssize_t read;
    while ((read = ::read(ends[1], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(read));
    return got;
  }
  std::array<int, 2> ends{-1, -1};
};

TEST(FileBody, SendsTheHeadThenTheFileAsTheSocketTakesThem) {
  auto kept = SendableBytes::in_memory_file(body_bytes(1 << 20));
  ASSERT_NE(kept, nullptr);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n";
  SocketPair pair;
  FileBody body{kept->file(), view(*kept)};
  std::string received;
  int waits = 0;
  FileSend sent;
  while ((sent = send_file_body(pair.ends[0], head, body)) == FileSend::Wait) {
    ++waits;
    received += pair.drain();
  }
  EXPECT_EQ(sent, FileSend::Done);
  received += pair.drain();
  EXPECT_GT(waits, 0);
  EXPECT_EQ(body.head_sent, head.size());
  EXPECT_EQ(body.body_sent, kept->bytes().size());
  EXPECT_TRUE(received == head + std::string(view(*kept))) << received.size() << " bytes received";
}

// What the file cannot send fails, for the caller to send from memory; a
// connection the client closed fails without a signal that ends the process.
TEST(FileBody, FailsWhereTheFileCannotBeSent) {
  auto kept = SendableBytes::in_memory_file(body_bytes(100000));
  ASSERT_NE(kept, nullptr);
  {
    SocketPair pair;
    ::close(pair.ends[1]);
    pair.ends[1] = -1;
    FileBody body{kept->file(), view(*kept)};
    body.head_sent = 4;  // the head is out: the failure is the file's
    EXPECT_EQ(send_file_body(pair.ends[0], "head", body), FileSend::Failed);
    EXPECT_EQ(body.body_sent, 0u);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  }
  {
    // A file shorter than the bytes it stands for.
    auto shorter = SendableBytes::in_memory_file(body_bytes(1000));
    ASSERT_NE(shorter, nullptr);
    SocketPair pair;
    FileBody body{shorter->file(), view(*kept)};
    EXPECT_EQ(send_file_body(pair.ends[0], "", body), FileSend::Failed);
    EXPECT_EQ(body.body_sent, 1000u);
  }
}

TEST(FileBody, AnAnswerSentFromItsFileIsTheAnswerSentFromMemory) {
  // Several times what the socket buffers hold, so that the sending waits
  // for the client when they are small.
  auto in_file = SendableBytes::in_memory_file(body_bytes(3 << 20));
  auto in_memory = SendableBytes::on_heap(in_file->bytes());
  ASSERT_NE(in_file, nullptr);
  ASSERT_EQ(in_memory->file(), -1);
  auto shared = [](std::shared_ptr<const SendableBytes> bytes) -> HandlerResult {
    return Response::shared("application/javascript", {bytes, view(*bytes), bytes->file()});
  };
  TestServer test(2);
  auto mounted = test.server().mount(
      "/", {Route{"file", Method::Get, "/file", [&](Request&, const State&) { return shared(in_file); }},
            Route{"memory", Method::Get, "/memory", [&](Request&, const State&) { return shared(in_memory); }}});
  ASSERT_TRUE(mounted.has_value()) << mounted.error();
  ASSERT_TRUE(test.start().has_value());

  auto connection = HttpConnection::connect(test.port());
  ASSERT_TRUE(connection.has_value()) << connection.error();
  auto from_memory = connection->get("/memory");
  ASSERT_TRUE(from_memory.has_value()) << from_memory.error();
  EXPECT_EQ(from_memory->body.size(), in_file->bytes().size());
  // On one connection, one after another and then pipelined.
  for (int i = 0; i < 2; ++i) {
    auto from_file = connection->get("/file");
    ASSERT_TRUE(from_file.has_value()) << from_file.error();
    EXPECT_TRUE(from_file->text_without_date() == from_memory->text_without_date());
  }
  ASSERT_TRUE(connection
                  ->send_raw("GET /file HTTP/1.1\r\nHost: x\r\n\r\n"
                             "GET /file HTTP/1.1\r\nHost: x\r\n\r\n")
                  .has_value());
  for (int i = 0; i < 2; ++i) {
    auto pipelined = connection->read_response();
    ASSERT_TRUE(pipelined.has_value()) << pipelined.error();
    EXPECT_TRUE(pipelined->text_without_date() == from_memory->text_without_date());
  }

  auto old = HttpConnection::connect(test.port());
  ASSERT_TRUE(old->send_raw("GET /file HTTP/1.0\r\n\r\n").has_value());
  auto old_answer = old->read_response();
  ASSERT_TRUE(old_answer.has_value()) << old_answer.error();
  EXPECT_EQ(old_answer->status, 200);
  EXPECT_TRUE(old_answer->body == from_memory->body);
}

}  // namespace
}  // namespace platform::web
