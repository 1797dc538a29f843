/*
 * Implements the raw test socket and a size that a stalled answer must exceed. The constructor
 * shrinks the receive buffer before connecting, so the small size applies to the connection. send,
 * answer_started and read_to_end then all use that one descriptor, and reset replaces the orderly
 * close with an abort.
 */
#include "platform/web/testing/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

namespace platform::web::testing {

// Reads the three numbers of tcp_wmem (minimum, default, maximum). With "4096 16384 4194304" the
// result is 4194304 plus 1 MiB. If the file cannot be read, 256 MiB is used.
std::size_t more_than_socket_buffers_hold() {
  // Beyond the send buffer's ceiling, room for the receive buffer (set to a
  // few KiB below, and loopback's own overhead) many times over.
  constexpr std::size_t kMargin = 1 << 20;
  constexpr std::size_t kUnreadable = std::size_t{256} << 20;
  std::ifstream settings("/proc/sys/net/ipv4/tcp_wmem");
  std::size_t least = 0;
  std::size_t usual = 0;
  std::size_t most = 0;
  if (!(settings >> least >> usual >> most)) return kUnreadable;
  return std::max(least, most) + kMargin;
}

RawClient::RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  const int small_buffer = 4096;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

void RawClient::reset() {
  // SO_LINGER on with a zero time makes close send a reset and discard unsent data.
  const linger abort_on_close{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  ::close(fd_);
  fd_ = -1;
}

bool RawClient::answer_started(std::chrono::milliseconds wait) {
  pollfd entry{fd_, POLLIN, 0};
  // poll returns 1 when the socket is readable, which also happens at end of stream, 0 on timeout
  // and -1 on error.
  return ::poll(&entry, 1, static_cast<int>(wait.count())) == 1;
}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool RawClient::read_to_end(std::chrono::milliseconds wait, std::size_t& received, std::string* start) {
  timeval tv{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::vector<char> chunk(1 << 16);
  for (;;) {
    ssize_t got = ::recv(fd_, chunk.data(), chunk.size(), 0);
    if (got > 0) {
      if (start != nullptr && start->size() < 64) start->append(chunk.data(), static_cast<std::size_t>(got));
      received += static_cast<std::size_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // A timeout or any other error gives false.
    return got == 0 || errno == ECONNRESET;
  }
}

}  // namespace platform::web::testing
