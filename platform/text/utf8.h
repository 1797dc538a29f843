// UTF-8: reading characters one at a time, checking bytes, lossy conversion
// and writing code points.
//
// Well-formed follows Unicode's table of well-formed byte sequences: no
// overlong forms, no surrogates (U+D800..U+DFFF), nothing above U+10FFFF.
// Where bytes go wrong, the ill-formed piece is the maximal subpart: the
// longest prefix of a sequence that could still have begun a character, at
// least one byte. Lossy conversion replaces each such piece with one U+FFFD
// (the Unicode-recommended practice), and error messages count its bytes.
//
// The error texts are the ones users see inside "string found to be invalid
// utf8: ..." messages and in the feed's event checks:
//   "invalid utf-8 sequence of <n> bytes from index <i>"  a sequence starting
//       at byte i is broken after n bytes (n is 1, 2 or 3)
//   "incomplete utf-8 byte sequence from index <i>"       the input ends
//       inside a character that started at byte i
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::text {

// What the bytes at some position hold.
struct Utf8Char {
  enum class Kind : std::uint8_t {
    Valid,      // a whole character
    Invalid,    // an ill-formed piece
    Truncated,  // the input ends inside a character that began well
  };
  Kind kind;
  // Valid: the character's bytes (1 to 4); otherwise the ill-formed piece's
  // bytes (1 to 3).
  std::uint8_t length;
  char32_t code_point;  // set for Valid only
};

// Reads the character at the start of `bytes`, which must not be empty.
inline Utf8Char next_utf8_char(std::string_view bytes) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {Utf8Char::Kind::Valid, 1, lead};
  std::uint8_t length = 0;
  char32_t code_point = 0;
  // The range of the second byte, narrowed where the lead byte alone would
  // allow overlong forms, surrogates or values above U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Utf8Char::Kind::Invalid, 1, 0};  // a continuation byte, C0, C1 or F5..FF
  }
  for (std::uint8_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {Utf8Char::Kind::Truncated, i, 0};
    const std::uint8_t next = byte(i);
    const bool fits = i == 1 ? (next >= low && next <= high) : (next & 0xC0) == 0x80;
    if (!fits) return {Utf8Char::Kind::Invalid, i, 0};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {Utf8Char::Kind::Valid, length, code_point};
}

// The first place where bytes are not UTF-8.
struct Utf8Error {
  std::size_t valid_up_to = 0;      // bytes before the bad sequence, all valid
  std::optional<int> error_length;  // empty when the input ends mid-character

  std::string message() const;
  // Operator-facing form: Utf8Error { valid_up_to: 3, error_len: Some(1) }
  std::string debug() const;
};

// Empty when all of `bytes` is UTF-8, else the first error.
std::optional<Utf8Error> validate_utf8(std::string_view bytes);
inline std::optional<Utf8Error> validate_utf8(std::span<const std::uint8_t> bytes) {
  return validate_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline bool is_valid_utf8(std::string_view bytes) { return !validate_utf8(bytes).has_value(); }

// `bytes` as UTF-8 text, each ill-formed piece replaced by U+FFFD; always
// valid UTF-8.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace platform::text
