/*
 * Checks the two head writers against each other and against expected bytes. A table of plain
 * answers must come out identical from append_plain_head() plus the body and from Beast's
 * serialization of framed_message(). Answers that need the general writer must be declined with
 * the output string unchanged. The general writer must drop fields that would break the framing
 * and report their names. Every case uses one fixed Date value so the bytes can be predicted.
 */
#include "platform/web/response_head.h"

#include <gtest/gtest.h>

#include <boost/beast/http/write.hpp>
#include <sstream>
#include <vector>

namespace platform::web {
namespace {

constexpr std::string_view kDate = "Sun, 06 Nov 1994 08:49:37 GMT";

// The bytes Beast's serializer sends for the general writer's message.
std::string general_bytes(const Response& response, const Framing& framing) {
  // Dropped names are gathered but not checked here, since no plain case holds an unsafe field.
  std::vector<std::string> dropped;
  WireMessage message =
      framed_message(response, framing, kDate, [&](const std::string& name) { dropped.push_back(name); });
  std::ostringstream out;
  // Beast's stream operator serializes the whole message, head and body, as it would go on the
  // wire.
  out << message;
  return out.str();
}

// The bytes of the plain writer: its head, then the body when one is sent.
std::string plain_bytes(const Response& response, const Framing& framing) {
  std::string out;
  if (!append_plain_head(out, response, framing, kDate)) return "<declined>";
  // The plain writer gives the head only. The body is appended here under the rule the general
  // writer applies: none for HEAD or for a status that forbids a body.
  if (!framing.head && !status_forbids_body(response.status)) out += response.body;
  return out;
}

Response with_fields(int status, std::string body, std::vector<std::pair<std::string, std::string>> fields) {
  // raw() starts with no header at all, so each expected head lists exactly the given fields,
  // followed by what the writers add themselves.
  Response response = Response::raw(status, std::move(body));
  for (auto& [name, value] : fields) response.headers.add(std::move(name), std::move(value));
  return response;
}

struct PlainCase {
  std::string name;
  Response response;
  Framing framing;
  std::string expected;
};

TEST(ResponseHead, PlainAnswersAreWrittenByteForByteLikeTheGeneralWriter) {
  const Response json = with_fields(200, "{\"ok\":true}",
                                    {{"Content-Type", "application/json"}, {"X-Frame-Options", "SAMEORIGIN"}});
  // The JSON body is 11 bytes, hence Content-Length: 11. HTTP/1.1 writes Connection only when
  // closing and HTTP/1.0 only when kept open, so two of the four version cases carry no Connection
  // field.
  const std::vector<PlainCase> cases = {
      {"HTTP/1.1 kept open", json, {11, true, false},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Frame-Options: SAMEORIGIN\r\n"
       "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 11\r\n\r\n{\"ok\":true}"},
      {"HTTP/1.1 closing", json, {11, false, false},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Frame-Options: SAMEORIGIN\r\n"
       "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}"},
      {"HTTP/1.0 kept open", json, {10, true, false},
       "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nX-Frame-Options: SAMEORIGIN\r\n"
       "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 11\r\nConnection: keep-alive\r\n\r\n{\"ok\":true}"},
      {"HTTP/1.0 closing", json, {10, false, false},
       "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nX-Frame-Options: SAMEORIGIN\r\n"
       "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 11\r\n\r\n{\"ok\":true}"},
      {"HEAD announces the length only", json, {11, true, true},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Frame-Options: SAMEORIGIN\r\n"
       "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 11\r\n\r\n"},
      {"204 has neither length nor body", with_fields(204, "ignored", {{"Allow", "OPTIONS, GET"}}), {11, true, false},
       "HTTP/1.1 204 No Content\r\nAllow: OPTIONS, GET\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n"},
      {"304 has neither length nor body", with_fields(304, "", {}), {11, false, false},
       "HTTP/1.1 304 Not Modified\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nConnection: close\r\n\r\n"},
      {"an own Date stays where it is", with_fields(404, "gone", {{"date", "today"}, {"Server", "Tovrel"}}),
       {11, true, false}, "HTTP/1.1 404 Not Found\r\ndate: today\r\nServer: Tovrel\r\nContent-Length: 4\r\n\r\ngone"},
      {"empty body and empty value", with_fields(500, "", {{"X-Empty", ""}}), {11, true, false},
       "HTTP/1.1 500 Internal Server Error\r\nX-Empty: \r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
       "Content-Length: 0\r\n\r\n"},
      {"a status without a known phrase", with_fields(299, "x", {}), {11, true, false},
       "HTTP/1.1 299 Unknown\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 1\r\n\r\nx"},
      {"inner blanks of a value are kept", with_fields(200, "", {{"X-Words", "a  b\tc"}}), {11, true, false},
       "HTTP/1.1 200 OK\r\nX-Words: a  b\tc\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 0\r\n\r\n"},
  };
  // SCOPED_TRACE names the failing row, since both writers are checked for every row.
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plain_bytes(c.response, c.framing), c.expected);
    EXPECT_EQ(general_bytes(c.response, c.framing), c.expected);
  }
}

TEST(ResponseHead, AnswersThatNeedTheGeneralWriterAreDeclinedUntouched) {
  // Seventy thousand bytes exceed the 65533-byte limit on a plain field.
  const std::string long_value(70'000, 'v');
  // Each answer differs from a plain one in a single respect: a name repeated under other case, a
  // framing field of its own, a blank at either end of a value, CR, LF or NUL, an empty or
  // overlong field, or a status that is not three digits.
  const std::vector<std::pair<std::string, Response>> answers = {
      {"a repeated name", with_fields(200, "", {{"X-Order", "1"}, {"Server", "s"}, {"x-order", "2"}})},
      {"its own Connection", with_fields(200, "", {{"Connection", "upgrade"}})},
      {"its own Content-Length", with_fields(200, "abc", {{"content-length", "3"}})},
      {"its own Transfer-Encoding", with_fields(200, "abc", {{"Transfer-Encoding", "chunked"}})},
      {"a value with a leading blank", with_fields(200, "", {{"X-A", " a"}})},
      {"a value with a trailing tab", with_fields(200, "", {{"X-A", "a\t"}})},
      {"a value with a line break", with_fields(200, "", {{"X-A", "a\r\nX-B: b"}})},
      {"a value with a bare CR", with_fields(200, "", {{"X-A", "a\rb"}})},
      {"a name with a bare LF", with_fields(200, "", {{"X-\nA", "a"}})},
      {"a name with a NUL", with_fields(200, "", {{std::string("X-\0A", 4), "a"}})},
      {"an empty name", with_fields(200, "", {{"", "a"}})},
      {"an overlong value", with_fields(200, "", {{"X-Long", long_value}})},
      {"a two-digit status", with_fields(42, "", {})},
      {"a four-digit status", with_fields(1000, "", {})},
  };
  for (const auto& [name, response] : answers) {
    SCOPED_TRACE(name);
    // Starting from non-empty output shows that a declined call neither appends nor clears.
    std::string out = "kept";
    EXPECT_FALSE(append_plain_head(out, response, Framing{}, kDate));
    EXPECT_EQ(out, "kept");
  }
  std::string out;
  // Version 20 is neither 10 nor 11, so even an answer without fields is declined.
  EXPECT_FALSE(append_plain_head(out, with_fields(200, "", {}), Framing{20, true, false}, kDate));
}

TEST(ResponseHead, GeneralWriterDropsFieldsThatWouldBreakTheFraming) {
  Response response = with_fields(200, "ok", {{"X-Bad", "a\r\nInjected: yes"}, {"", "empty"}, {"X-Good", "g"}});
  std::vector<std::string> dropped;
  WireMessage message =
      framed_message(response, Framing{}, kDate, [&](const std::string& name) { dropped.push_back(name); });
  std::ostringstream out;
  out << message;
  // The CRLF value would have begun an extra header line and the empty name an empty field. Both
  // vanish, while the body length 2 and the added Date remain.
  EXPECT_EQ(out.str(), "HTTP/1.1 200 OK\r\nX-Good: g\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 2\r\n\r\nok");
  // Names arrive in the order of the fields, the empty name as an empty string.
  EXPECT_EQ(dropped, (std::vector<std::string>{"X-Bad", ""}));
}

}  // namespace
}  // namespace platform::web
