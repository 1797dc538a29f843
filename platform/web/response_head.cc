/*
 * Writes the status line, header block and body framing of an answer by two paths.
 * framed_message() fills a Beast message for any answer and drops fields with an empty name or
 * with CR, LF or NUL. append_plain_head() and append_chunked_head() first ask is_plain_answer()
 * whether the general writer would send the answer unchanged. Only then do they write the head
 * straight into a string through the shared append_head(); otherwise they return false and leave
 * `out` alone. chunk_size_line() frames each chunk that follows a chunked head.
 */
#include "platform/web/response_head.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "platform/text/ascii.h"
#include "platform/web/status.h"

namespace platform::web {

namespace http = boost::beast::http;

namespace {

// The general writer stores a field's name and value lengths plus two in
// 16-bit counters and refuses longer ones; plain heads stay within that.
constexpr std::size_t kLongestPlainFieldText = std::numeric_limits<std::uint16_t>::max() - 2;

// Status codes are written as exactly three digits.
constexpr int kLowestStatus = 100;
constexpr int kHighestStatus = 999;

constexpr std::string_view kFieldSeparator = ": ";
constexpr std::string_view kLineEnd = "\r\n";

// Fields the server writes itself from the framing of the answer; an answer
// that brings its own is left to the general writer, which merges them.
constexpr std::string_view kFramingFields[] = {"Connection", "Content-Length", "Transfer-Encoding"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_plain_field(const Headers::Field& field) {
  // An empty name, or a name or value longer than 65533 bytes (the 16-bit limit minus two), sends
  // the answer to the general writer.
  if (field.name.empty() || field.name.size() > kLongestPlainFieldText) return false;
  if (field.value.size() > kLongestPlainFieldText) return false;
  if (is_unsafe_header_text(field.name) || is_unsafe_header_text(field.value)) return false;
  // The general writer trims blanks around values.
  if (!field.value.empty() && (is_blank(field.value.front()) || is_blank(field.value.back()))) return false;
  // Names are compared ignoring ASCII case, so a field called `content-length` also counts as
  // framing.
  for (std::string_view framing : kFramingFields) {
    if (text::equals_ignoring_ascii_case(field.name, framing)) return false;
  }
  return true;
}

bool is_plain_answer(const Response& response, const Framing& framing) {
  // Only HTTP/1.0 and HTTP/1.1 heads are written here; any other version, such as 20, is declined.
  if (framing.version != 10 && framing.version != 11) return false;
  if (response.status < kLowestStatus || response.status > kHighestStatus) return false;
  if (reason_phrase(response.status).empty()) return false;
  const std::vector<Headers::Field>& fields = response.headers.fields();
  // Each field is compared with every earlier one ignoring case, so X-Order followed later by
  // x-order declines the answer, even with other fields between them.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!is_plain_field(fields[i])) return false;
    // The general writer moves a repeated name next to its first occurrence.
    for (std::size_t j = 0; j < i; ++j) {
      if (text::equals_ignoring_ascii_case(fields[i].name, fields[j].name)) return false;
    }
  }
  return true;
}

void append_field(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(kFieldSeparator).append(value).append(kLineEnd);
}

}  // namespace

// One pass over the text: every field of every answer goes through here.
bool is_unsafe_header_text(std::string_view text) {
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return true;
  }
  return false;
}

WireMessage framed_message(Response response, const Framing& framing, std::string_view date,
                           const std::function<void(const std::string&)>& dropped) {
  WireMessage out;
  out.version(framing.version);
  out.result(static_cast<unsigned>(response.status));
  const std::string_view reason = reason_phrase(response.status);
  out.reason(boost::beast::string_view(reason.data(), reason.size()));
  for (const Headers::Field& field : response.headers.fields()) {
    // An unsafe field is reported by name through `dropped` and skipped, so the rest of the answer
    // still goes out; an empty name is reported as the empty string.
    if (field.name.empty() || is_unsafe_header_text(field.name) || is_unsafe_header_text(field.value)) {
      dropped(field.name);
      continue;
    }
    out.insert(boost::beast::string_view(field.name.data(), field.name.size()),
               boost::beast::string_view(field.value.data(), field.value.size()));
  }
  if (out.find(http::field::date) == out.end()) out.set(http::field::date, boost::beast::string_view(date.data(), date.size()));
  // A status that forbids a body gets neither Content-Length nor body. For HEAD the length is
  // still announced while the body stays empty. A shared body is copied into the message; an owned
  // one is moved.
  if (!status_forbids_body(response.status)) {
    out.content_length(response.body_bytes().size());
    if (!framing.head) out.body() = response.shared_body ? std::string(response.body_bytes()) : std::move(response.body);
  }
  // keep_alive() makes Beast write the Connection field the version needs: close for an HTTP/1.1
  // answer that closes, keep-alive for an HTTP/1.0 answer kept open.
  out.keep_alive(framing.keep_alive);
  return out;
}

namespace {

enum class BodyFraming { Length, Chunked, Unknown };

void append_head(std::string& out, const Response& response, const Framing& framing, std::string_view date,
                 BodyFraming body) {
  out.append(framing.version == 11 ? "HTTP/1.1 " : "HTTP/1.0 ");
  // Both callers reach here only after is_plain_answer() held the status between 100 and 999, so
  // three digits always fill the buffer exactly.
  char digits[3];
  std::to_chars(digits, digits + sizeof digits, response.status);
  out.append(digits, sizeof digits).append(" ").append(reason_phrase(response.status)).append(kLineEnd);
  for (const Headers::Field& field : response.headers.fields()) append_field(out, field.name, field.value);
  if (!response.headers.contains("Date")) append_field(out, "Date", date);
  // Unknown framing, used for a HEAD over HTTP/1.0, writes neither a length nor Transfer-Encoding.
  if (body == BodyFraming::Chunked) {
    append_field(out, "Transfer-Encoding", "chunked");
  } else if (body == BodyFraming::Length && !status_forbids_body(response.status)) {
    char length[24];
    auto written = std::to_chars(length, length + sizeof length, response.body_bytes().size());
    append_field(out, "Content-Length", std::string_view(length, static_cast<std::size_t>(written.ptr - length)));
  }
  // HTTP/1.1 connections stay open unless told otherwise, HTTP/1.0 ones close
  // unless told otherwise.
  if (framing.version == 11 && !framing.keep_alive) append_field(out, "Connection", "close");
  if (framing.version == 10 && framing.keep_alive) append_field(out, "Connection", "keep-alive");
  out.append(kLineEnd);
}

}  // namespace

bool append_plain_head(std::string& out, const Response& response, const Framing& framing, std::string_view date) {
  if (!is_plain_answer(response, framing)) return false;
  append_head(out, response, framing, date, BodyFraming::Length);
  return true;
}

bool append_chunked_head(std::string& out, const Response& response, const Framing& framing, std::string_view date) {
  // Example: an HTTP/1.1 GET or HEAD gets the Chunked head, and an HTTP/1.0 HEAD gets a head with
  // no length. An HTTP/1.0 GET returns false, as does any status that forbids a body.
  const bool unknown_length = framing.version == 10 && framing.head;
  if ((framing.version != 11 && !unknown_length) || status_forbids_body(response.status)) return false;
  if (!is_plain_answer(response, framing)) return false;
  append_head(out, response, framing, date, unknown_length ? BodyFraming::Unknown : BodyFraming::Chunked);
  return true;
}

std::string chunk_size_line(std::size_t size) {
  // Two hex digits per byte of size_t hold the largest size. For example, 4096 gives "1000\r\n"
  // and 1048576 gives "100000\r\n".
  char digits[2 * sizeof(std::size_t)];
  auto written = std::to_chars(digits, digits + sizeof digits, size, 16);
  std::string line(digits, written.ptr);
  line.append(kLineEnd);
  return line;
}

}  // namespace platform::web
