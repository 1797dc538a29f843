/*
 * Builds checks and conversions on next_utf8_char. validate_utf8 walks the text and reports the
 * first ill-formed or cut-off character as a Utf8Error. utf8_lossy copies valid characters and
 * replaces each ill-formed piece. append_utf8 encodes one code point.
 */
#include "platform/text/utf8.h"

namespace platform::text {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool is_ascii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<std::uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string Utf8Error::message() const {
  if (error_length)
    return "invalid utf-8 sequence of " + std::to_string(*error_length) + " bytes from index " +
           std::to_string(valid_up_to);
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::string Utf8Error::debug() const {
  return "Utf8Error { valid_up_to: " + std::to_string(valid_up_to) + ", error_len: " +
         (error_length ? "Some(" + std::to_string(*error_length) + ")" : std::string("None")) + " }";
}

std::optional<Utf8Error> validate_utf8(std::string_view bytes) {
  std::size_t index = 0;
  while (index < bytes.size()) {
    // Most texts are mostly ASCII.
    if (static_cast<std::uint8_t>(bytes[index]) < 0x80) {
      ++index;
      continue;
    }
    // Only a non-ASCII lead byte reaches here. The decoder is given the rest of the input, so a
    // sequence cut off by the end reads as Truncated.
    const Utf8Char next = next_utf8_char(bytes.substr(index));
    switch (next.kind) {
      case Utf8Char::Kind::Valid: break;
      // For "a\xE0\x41" the piece is \xE0 alone, which gives valid_up_to 1 and error length 1. For
      // "ab\xC3" the input ends mid-character, which gives index 2 with no length.
      case Utf8Char::Kind::Invalid: return Utf8Error{index, next.length};
      case Utf8Char::Kind::Truncated: return Utf8Error{index, std::nullopt};
    }
    index += next.length;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Char next = next_utf8_char(bytes);
    if (next.kind == Utf8Char::Kind::Valid)
      out.append(bytes.substr(0, next.length));
    else
      out.append(kReplacement);
    // Both branches advance by next.length, so an ill-formed piece of up to three bytes becomes
    // one U+FFFD.
    bytes.remove_prefix(next.length);
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // For example, U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace platform::text
