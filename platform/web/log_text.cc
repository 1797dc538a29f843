/*
 * Turns arbitrary bytes into one log line: escape_for_log walks the text piece by piece, and
 * append_piece, called only on non-empty text, emits one character or one escape and returns the
 * input bytes it consumed. Output that passes the limit is rolled back to the last whole piece and
 * replaced by a note of the input left.
 */
#include "platform/web/log_text.h"

#include "platform/text/utf8.h"

namespace platform::web {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_hex_byte(std::string& out, std::string_view prefix, unsigned char byte) {
  out.append(prefix);
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0f]);
}

// Appends how `text` begins to `out` as it goes into the log: one character
// or one escape. Returns the number of bytes of `text` it stands for.
std::size_t append_piece(std::string& out, std::string_view text) {
  const auto lead = static_cast<unsigned char>(text.front());
  if (lead < 0x80) {
    switch (lead) {
      case '\n': out.append("\\n"); return 1;
      case '\r': out.append("\\r"); return 1;
      case '\t': out.append("\\t"); return 1;
      default: break;
    }
    // Other C0 controls and DEL become \xNN, so no raw ASCII control byte reaches the log.
    if (lead < 0x20 || lead == 0x7f) {
      append_hex_byte(out, "\\x", lead);
    } else {
      out.push_back(static_cast<char>(lead));
    }
    return 1;
  }
  const text::Utf8Char character = text::next_utf8_char(text);
  // Each byte of an invalid sequence is escaped on its own: the overlong C0 8A becomes \xc0\x8a.
  if (character.kind != text::Utf8Char::Kind::Valid) {
    for (std::size_t i = 0; i < character.length; ++i) {
      append_hex_byte(out, "\\x", static_cast<unsigned char>(text[i]));
    }
  } else if (character.code_point <= 0x9f) {
    // U+0080 to U+009F: the C1 controls.
    append_hex_byte(out, "\\u00", static_cast<unsigned char>(character.code_point));
  } else {
    out.append(text.substr(0, character.length));
  }
  return character.length;
}

}  // namespace

std::string escape_for_log(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(text.size() < limit ? text.size() : limit);
  while (!text.empty()) {
    const std::size_t before = out.size();
    const std::size_t consumed = append_piece(out, text);
    if (out.size() > limit) {
      out.resize(before);
      // The count is the input not yet consumed, this piece included: "abcdefg" at limit 6 gives
      // 1.
      out.append("...(").append(std::to_string(text.size())).append(" more bytes)");
      break;
    }
    text.remove_prefix(consumed);
  }
  return out;
}

}  // namespace platform::web
