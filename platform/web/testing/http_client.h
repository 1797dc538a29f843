// A tiny blocking HTTP/1.1 client for tests that talk to a running server
// over loopback. It sends requests as given and reads answers framed by
// Content-Length, by chunked transfer coding (an answer whose connection
// ends before its last chunk is an error), or by the end of the connection,
// nothing more.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/expected.h"

namespace platform::web::testing {

struct HttpResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // in order received
  std::string body;

  // The first value of a header (name compared without regard to case), or
  // nullptr.
  const std::string* header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  // The status, reason, every header but Date and the body, as one text:
  // what two answers to the same request must share to the byte.
  std::string text_without_date() const;
};

class HttpConnection {
 public:
  static Expected<HttpConnection, std::string> connect(std::uint16_t port, std::string host = "127.0.0.1",
                                                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  HttpConnection(HttpConnection&& other) noexcept;
  HttpConnection& operator=(HttpConnection&& other) noexcept;
  ~HttpConnection();

  // Sends "<method> <target> HTTP/1.1" with a Host header and the given
  // extra header lines ("Name: value"), then reads the answer.
  Expected<HttpResponse, std::string> request(std::string_view method, std::string_view target,
                                              const std::vector<std::string>& header_lines = {});
  Expected<HttpResponse, std::string> get(std::string_view target, const std::vector<std::string>& header_lines = {}) {
    return request("GET", target, header_lines);
  }

  Expected<void, std::string> send_raw(std::string_view bytes);
  // Reads one answer; `head` for an answer to HEAD, which has no body.
  Expected<HttpResponse, std::string> read_response(bool head = false);
  // True when the server closes the connection within `wait` (a read meets
  // the end of the stream or a reset), false when the read times out.
  bool closed_by_peer(std::chrono::milliseconds wait);
  // Every byte not yet read up to the end of the stream; an error when `wait`
  // passes without a byte first.
  Expected<std::string, std::string> read_to_end(std::chrono::milliseconds wait);

 private:
  explicit HttpConnection(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  Expected<std::size_t, std::string> fill();
  Expected<std::string, std::string> read_line();
  Expected<void, std::string> read_chunked_body(std::string& body);

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::string buffer_;
};

// One request on a fresh connection that asks to be closed afterwards.
Expected<HttpResponse, std::string> http_request(std::uint16_t port, std::string_view method, std::string_view target,
                                                 const std::vector<std::string>& header_lines = {});
inline Expected<HttpResponse, std::string> http_get(std::uint16_t port, std::string_view target,
                                                    const std::vector<std::string>& header_lines = {}) {
  return http_request(port, "GET", target, header_lines);
}

}  // namespace platform::web::testing
