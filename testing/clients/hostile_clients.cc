// Hostile clients of a server on the loopback address, for the figures of
// scripts/hostile-figures.sh. Each mode prints one line of key=value
// figures on standard output and exits 0, or 2 on a usage error.
//
//   slow-readers PORT TARGET COUNT SECONDS
//     COUNT connections, each with a 4 KiB receive buffer, ask for TARGET
//     (HTTP/1.1) and then read one byte a second for SECONDS. The status of
//     each answer is taken from its head as soon as the head has arrived
//     (looked at, not read). Figures: connected, heads, the count of each
//     status, no_head (no head when the time was up), ended_before_head
//     (the server ended the connection first), last_head_s (when the last
//     head arrived).
//
//   leave PORT TARGET UNREAD END WAIT_MS
//     Asks for TARGET in HTTP/1.0, waits WAIT_MS (the server is at work on
//     it), sends UNREAD ("none"; "byte": one more byte; "pipelined": the next
//     request) and leaves at once, with END "fin" (the usual end of stream)
//     or "reset" (a reset, as a client that closes with bytes unread).
//     Figures: sent (1 when every byte went out).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int usage() {
  std::fprintf(stderr,
               "usage: tovrel_hostile_clients slow-readers PORT TARGET COUNT SECONDS\n"
               "       tovrel_hostile_clients leave PORT TARGET none|byte|pipelined fin|reset WAIT_MS\n");
  return 2;
}

// A connected socket to 127.0.0.1:port, or -1. `receive_buffer` (when not 0)
// is set before connecting, so that the window offered matches it.
int connect_to(int port, int receive_buffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Room for this many descriptors, as far as the hard limit allows.
void allow_descriptors(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

struct Reader {
  int fd = -1;
  int status = 0;      // from the head, once it has arrived
  bool ended = false;  // the server ended the connection (end of stream or reset)
  bool ended_before_head = false;
};

int slow_readers(int port, const std::string& target, int count, int seconds) {
  allow_descriptors(static_cast<rlim_t>(count) + 64);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<Reader> readers(static_cast<std::size_t>(count));
  int connected = 0;
  const Clock::time_point start = Clock::now();
  for (Reader& reader : readers) {
    reader.fd = connect_to(port, 4096);
    if (reader.fd < 0) continue;
    if (!send_all(reader.fd, request)) {
      reader.ended = reader.ended_before_head = true;
      continue;
    }
    ++connected;
  }
  double last_head = 0;
  const Clock::time_point end = start + std::chrono::seconds(seconds);
  Clock::time_point next_byte = start + 1s;
  while (Clock::now() < end) {
    const bool byte_due = Clock::now() >= next_byte;
    if (byte_due) next_byte += 1s;
    for (Reader& reader : readers) {
      if (reader.fd < 0 || reader.ended) continue;
      if (reader.status == 0) {
        char head[16];
        const ssize_t got = ::recv(reader.fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
        if (got >= 12) {
          reader.status = std::atoi(std::string(head + 9, 3).c_str());
          last_head = std::chrono::duration<double>(Clock::now() - start).count();
        } else if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          reader.ended = reader.ended_before_head = true;
          continue;
        }
      }
      if (byte_due && reader.status != 0) {
        char byte;
        const ssize_t got = ::recv(reader.fd, &byte, 1, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) reader.ended = true;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  std::map<int, int> statuses;
  int heads = 0;
  int no_head = 0;
  int ended_before_head = 0;
  for (Reader& reader : readers) {
    if (reader.status != 0) {
      ++heads;
      ++statuses[reader.status];
    } else if (reader.ended_before_head) {
      ++ended_before_head;
    } else if (reader.fd >= 0) {
      ++no_head;
    }
    if (reader.fd >= 0) ::close(reader.fd);
  }
  std::printf("connected=%d heads=%d", connected, heads);
  for (const auto& [status, n] : statuses) std::printf(" status_%d=%d", status, n);
  std::printf(" no_head=%d ended_before_head=%d last_head_s=%.1f\n", no_head, ended_before_head, last_head);
  return 0;
}

int leave(int port, const std::string& target, std::string_view unread, std::string_view end, int wait_ms) {
  const int fd = connect_to(port, 0);
  if (fd < 0) {
    std::printf("sent=0\n");
    return 0;
  }
  bool sent = send_all(fd, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  if (unread == "byte") sent = sent && send_all(fd, "G");
  if (unread == "pipelined") sent = sent && send_all(fd, "GET /tovrel/database/coffee HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  if (end == "reset") {
    const linger abort_on_close{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  }
  ::close(fd);
  std::printf("sent=%d\n", sent ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "slow-readers") {
    return slow_readers(std::atoi(args[1].c_str()), args[2], std::atoi(args[3].c_str()), std::atoi(args[4].c_str()));
  }
  if (args.size() == 6 && args[0] == "leave") {
    const std::string& unread = args[3];
    const std::string& end = args[4];
    if ((unread != "none" && unread != "byte" && unread != "pipelined") || (end != "fin" && end != "reset")) {
      return usage();
    }
    return leave(std::atoi(args[1].c_str()), args[2], unread, end, std::atoi(args[5].c_str()));
  }
  return usage();
}
