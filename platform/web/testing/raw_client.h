// A plain socket for tests whose clients misbehave at the byte level: a small
// receive buffer (so that a server writing a large answer to it soon has to
// wait), sends that report failure instead of raising SIGPIPE, and reads of
// everything until the end of the stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::web::testing {

// More bytes than a RawClient's receive buffer and the send buffer of a
// loopback socket that sets no size of its own hold together (the kernel
// grows such a send buffer up to the last figure of net.ipv4.tcp_wmem): an
// answer of this size, written to a RawClient that does not read, has to
// wait, whatever the machine's settings.
std::size_t more_than_socket_buffers_hold();

class RawClient {
 public:
  // Connects to the loopback address; see connected().
  explicit RawClient(std::uint16_t port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  // True once the first bytes of an answer have arrived (none are consumed).
  bool answer_started(std::chrono::milliseconds wait);
  // Sends all of `bytes`; false when the connection no longer takes them.
  bool send(std::string_view bytes);
  // Reads until the peer ends the stream (true) or `wait` passes without a
  // byte (false); `received` counts the bytes read, `start` keeps the first
  // of them.
  bool read_to_end(std::chrono::milliseconds wait, std::size_t& received, std::string* start = nullptr);
  // Ends the connection with a reset rather than the usual end of stream,
  // as a client does that closes with bytes unread.
  void reset();

 private:
  int fd_;
  bool connected_ = false;
};

}  // namespace platform::web::testing
