/*
 * Implements a blocking HTTP/1.1 test client over an IPv4 TCP socket. connect opens the socket and
 * sets a receive timeout. request writes the request head through send_raw and hands over to
 * read_response, which parses the status line and headers and then picks a body framing. Every
 * read goes through fill, which appends received bytes to buffer_. Parsing consumes from the front
 * of buffer_, so bytes past one answer stay there for the next read_response, read_line or
 * read_to_end call.
 */
#include "platform/web/testing/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/text/ascii.h"

namespace platform::web::testing {

namespace {

// Converts the timeout to the timeval that SO_RCVTIMEO takes: 2500 ms gives 2 s and 500000 µs.
// Once it is set, a recv that waits longer fails, and fill reports that as an error instead of
// blocking.
void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

}  // namespace

// Scans in received order, so with a repeated name the earliest line wins. The pointer points into
// headers and stays valid only while that vector is unchanged.
const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::equals_ignoring_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

std::size_t HttpResponse::header_count(std::string_view name) const {
  std::size_t count = 0;
  for (const auto& [key, value] : headers) count += text::equals_ignoring_ascii_case(key, name) ? 1 : 0;
  return count;
}

// Headers keep their received order and spelling, so two texts match only if the same headers came
// in the same order. Status 200, reason OK, one header "Content-Length: 2" and body "hi" give "200
// OK\nContent-Length: 2\n\nhi".
std::string HttpResponse::text_without_date() const {
  std::string text = std::to_string(status) + " " + reason + "\n";
  for (const auto& [name, value] : headers) {
    if (!text::equals_ignoring_ascii_case(name, "Date")) text += name + ": " + value + "\n";
  }
  return text + "\n" + body;
}

Expected<HttpConnection, std::string> HttpConnection::connect(std::uint16_t port, std::string host,
                                                             std::chrono::milliseconds timeout) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Unexpected(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    ::close(fd);
    return Unexpected("not an IPv4 address: " + host);
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // errno is read before close, which could overwrite it.
    std::string error = std::string("connect: ") + std::strerror(errno);
    ::close(fd);
    return Unexpected(error);
  }
  // This timeout applies to every later recv on the connection until closed_by_peer or read_to_end
  // replace it.
  set_receive_timeout(fd, timeout);
  return HttpConnection(fd, port);
}

// The moved-from object is left with fd_ at -1, so its destructor closes nothing and only this
// object owns the socket.
HttpConnection::HttpConnection(HttpConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_), buffer_(std::move(other.buffer_)) {}

HttpConnection& HttpConnection::operator=(HttpConnection&& other) noexcept {
  // Without this check a self-move would close the socket it is about to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// send may write only part of the bytes, so the loop sends the rest until all are written.
// MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE, and EINTR retries.
Expected<void, std::string> HttpConnection::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return Unexpected(std::string("send: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

// Does one recv of up to 4096 bytes and appends what arrived to buffer_. A result of 0 means the
// peer ended the stream, which callers treat as end of input. A receive timeout comes back as an
// error.
Expected<std::size_t, std::string> HttpConnection::fill() {
  char chunk[4096];
  for (;;) {
    ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Unexpected(std::string("recv: ") + std::strerror(errno));
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return static_cast<std::size_t>(got);
  }
}

Expected<HttpResponse, std::string> HttpConnection::request(std::string_view method, std::string_view target,
                                                           const std::vector<std::string>& header_lines) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                     std::to_string(port_) + "\r\n";
  for (const std::string& line : header_lines) text += line + "\r\n";
  text += "\r\n";
  TRY(send_raw(text));
  // An answer to HEAD carries no body even when it has a Content-Length, so read_response must not
  // wait for one.
  return read_response(method == "HEAD");
}

Expected<HttpResponse, std::string> HttpConnection::read_response(bool head) {
  std::size_t end;
  // Reads until the blank line that ends the head. Bytes after it, whether body or the next
  // answer, stay in buffer_.
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (TRY(fill()) == 0) return Unexpected(std::string("connection closed before a complete answer"));
  }
  std::string head_text = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);

  HttpResponse response;
  std::size_t line_end = head_text.find("\r\n");
  std::string status_line = head_text.substr(0, line_end);
  // "HTTP/1.1 200 OK"
  std::size_t first_space = status_line.find(' ');
  // The check needs a space and at least three characters after it. With "HTTP/1.1 200 OK",
  // first_space is 8, the code is characters 9 to 11 ("200"), and the reason starts at 13 ("OK").
  if (first_space == std::string::npos || status_line.size() < first_space + 4) {
    return Unexpected("malformed status line: " + status_line);
  }
  response.status = std::stoi(status_line.substr(first_space + 1, 3));
  if (status_line.size() > first_space + 5) response.reason = status_line.substr(first_space + 5);
  // With no CRLF in the head there are no header lines; otherwise parsing starts after the status
  // line.
  std::size_t pos = line_end == std::string::npos ? head_text.size() : line_end + 2;
  while (pos < head_text.size()) {
    std::size_t next = head_text.find("\r\n", pos);
    if (next == std::string::npos) next = head_text.size();
    std::string line = head_text.substr(pos, next - pos);
    std::size_t colon = line.find(':');
    // Lines without a colon are skipped. Leading spaces of a value are trimmed and trailing ones
    // kept, and a value of only spaces becomes empty.
    if (colon != std::string::npos) {
      std::size_t value_start = line.find_first_not_of(' ', colon + 1);
      response.headers.emplace_back(line.substr(0, colon),
                                    value_start == std::string::npos ? std::string() : line.substr(value_start));
    }
    pos = next + 2;
  }

  bool no_body = head || response.status == 204 || response.status == 304 || response.status / 100 == 1;
  if (no_body) return response;
  // Chunked coding is tried before Content-Length, and only when the first Transfer-Encoding value
  // is exactly "chunked".
  if (const std::string* coding = response.header("Transfer-Encoding"); coding != nullptr && *coding == "chunked") {
    TRY(read_chunked_body(response.body));
    return response;
  }
  if (const std::string* length = response.header("Content-Length")) {
    std::size_t want = std::stoul(*length);
    // Waits until the buffer holds the whole body. Bytes beyond `want` are left for the next
    // answer.
    while (buffer_.size() < want) {
      if (TRY(fill()) == 0) return Unexpected(std::string("connection closed inside the body"));
    }
    response.body = buffer_.substr(0, want);
    buffer_.erase(0, want);
    return response;
  }
  // Without framing, the body is everything up to the peer's end of stream. A receive timeout
  // before that fails the call.
  while (TRY(fill()) != 0) {
  }
  response.body = std::move(buffer_);
  // A moved-from string has an unspecified value, so clearing it leaves buffer_ known to be empty.
  buffer_.clear();
  return response;
}

// Returns one CRLF-ended line without its CRLF and removes it from buffer_. Only the chunked
// reader uses it, hence the error text.
Expected<std::string, std::string> HttpConnection::read_line() {
  std::size_t end;
  while ((end = buffer_.find("\r\n")) == std::string::npos) {
    if (TRY(fill()) == 0) return Unexpected(std::string("connection closed inside a chunked body"));
  }
  std::string line = buffer_.substr(0, end);
  buffer_.erase(0, end + 2);
  return line;
}

// Chunks ("<size in hex>\r\n<bytes>\r\n") up to the last one ("0\r\n"),
// then trailer lines up to an empty one.
Expected<void, std::string> HttpConnection::read_chunked_body(std::string& body) {
  for (;;) {
    std::string size_line = TRY(read_line());
    // The size is hexadecimal: "1a" gives 26. stoul stops at the first character that is not a hex
    // digit, so a line such as "1a;x=y" also gives 26.
    std::size_t size = std::stoul(size_line, nullptr, 16);
    if (size == 0) break;
    // Waits for the chunk data plus its closing CRLF: for size 26, 28 bytes.
    while (buffer_.size() < size + 2) {
      if (TRY(fill()) == 0) return Unexpected(std::string("connection closed inside a chunked body"));
    }
    if (buffer_.compare(size, 2, "\r\n") != 0) return Unexpected(std::string("a chunk does not end in CRLF"));
    body.append(buffer_, 0, size);
    buffer_.erase(0, size + 2);
  }
  // Trailer lines are read and discarded until the empty line.
  while (!TRY(read_line()).empty()) {
  }
  return {};
}

// Reads and discards leftover bytes one at a time. End of stream or a reset counts as closed; a
// timeout or any other error counts as open. The new timeout stays in force afterwards.
bool HttpConnection::closed_by_peer(std::chrono::milliseconds wait) {
  set_receive_timeout(fd_, wait);
  char byte;
  for (;;) {
    ssize_t got = ::recv(fd_, &byte, 1, 0);
    if (got == 0) return true;
    if (got > 0) continue;  // leftover bytes of an answer
    if (errno == EINTR) continue;
    return errno == ECONNRESET;
  }
}

// Calls fill until the peer ends the stream. A timeout fails the call and leaves the bytes in
// buffer_. The result also includes bytes buffered by earlier reads.
Expected<std::string, std::string> HttpConnection::read_to_end(std::chrono::milliseconds wait) {
  set_receive_timeout(fd_, wait);
  while (TRY(fill()) != 0) {
  }
  return std::exchange(buffer_, std::string());
}

// Adds "Connection: close" to a copy of header_lines, so the server ends the connection after its
// answer. The connection is closed when it goes out of scope.
Expected<HttpResponse, std::string> http_request(std::uint16_t port, std::string_view method, std::string_view target,
                                                 const std::vector<std::string>& header_lines) {
  HttpConnection connection = TRY(HttpConnection::connect(port));
  std::vector<std::string> lines = header_lines;
  lines.push_back("Connection: close");
  return connection.request(method, target, lines);
}

}  // namespace platform::web::testing
