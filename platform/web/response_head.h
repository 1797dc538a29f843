// The bytes of an answer on the wire: status line, header block, body.
//
//   HTTP/1.1 200 OK\r\n                 version, three-digit status, reason
//   Name: value\r\n                     the answer's fields, in order
//   Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n   unless the answer has a Date
//   Content-Length: 460\r\n             unless the status forbids a body
//   Connection: close\r\n               HTTP/1.1 answer that closes, or
//   Connection: keep-alive\r\n          HTTP/1.0 answer that keeps it open
//   \r\n
//   body                                not for HEAD or a body-less status
//
// Two writers produce these bytes. framed_message() builds a Beast message
// for its serializer and handles every answer: it drops fields whose name or
// value would break the framing, trims blanks around values, keeps fields of
// one name together, merges the connection tokens of an answer's own
// Connection field and lets a Transfer-Encoding field chunk the body.
// append_plain_head() writes the head of a plain answer straight into a
// string — one whose fields have distinct names and clean values and leave
// framing (Connection, Content-Length, Transfer-Encoding) to the server — and
// declines the others, so that the server can send the common answer with one
// gathered write and no per-field allocations. For the answers it accepts,
// the two writers produce the same bytes.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "platform/web/response.h"

namespace platform::web {

using WireMessage = boost::beast::http::response<boost::beast::http::string_body>;

// How an answer goes out: the request's HTTP version (11 for HTTP/1.1),
// whether the connection stays open after it, and whether it answers HEAD
// (the Content-Length is announced, the body not sent).
struct Framing {
  unsigned version = 11;
  bool keep_alive = true;
  bool head = false;
};

// The general writer's message. Each dropped field's name goes to `dropped`.
// `date` is the value of the Date field added when the answer has none.
WireMessage framed_message(Response response, const Framing& framing, std::string_view date,
                           const std::function<void(const std::string&)>& dropped);

// Appends the status line and header block of a plain answer, blank line
// included, to `out` and returns true; returns false and leaves `out` as it
// was when the answer needs framed_message().
bool append_plain_head(std::string& out, const Response& response, const Framing& framing, std::string_view date);

// The same head for a plain HTTP/1.1 answer whose body follows in chunked
// transfer coding: "Transfer-Encoding: chunked" in place of the
// Content-Length. For HEAD it is the head that GET would get, sent alone;
// over HTTP/1.0, where GET would wait for the whole body to announce its
// length, the head has no length field at all (an answer to HEAD may leave
// out a length known only once the body is made). False (and `out`
// unchanged) for any other answer.
bool append_chunked_head(std::string& out, const Response& response, const Framing& framing, std::string_view date);

// The framing of one chunk of a chunked body: the line before its bytes
// ("1a2b\r\n", the size in hexadecimal), and after them "\r\n", followed by
// the last chunk and the end of the body ("0\r\n\r\n") when it is the last.
std::string chunk_size_line(std::size_t size);
inline constexpr std::string_view kChunkEnd = "\r\n";
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

// Whether a header name or value holds CR, LF or NUL, which would break the
// framing of the answer.
bool is_unsafe_header_text(std::string_view text);

}  // namespace platform::web
