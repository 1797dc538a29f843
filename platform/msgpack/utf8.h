// UTF-8 validation that says where and how a byte sequence goes wrong.
//
// The error texts are the ones users see inside "string found to be invalid
// utf8: ..." messages:
//   "invalid utf-8 sequence of <n> bytes from index <i>"  a sequence starting
//       at byte i is broken after n bytes (n is 1, 2 or 3: the longest prefix
//       that could still have begun a valid character)
//   "incomplete utf-8 byte sequence from index <i>"       the input ends
//       inside a character that started at byte i
// Overlong forms, surrogates (U+D800..U+DFFF) and code points above U+10FFFF
// are invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform::msgpack {

struct Utf8Error {
  std::size_t valid_up_to = 0;        // bytes before the bad sequence, all valid
  std::optional<int> error_length;    // empty when the input ends mid-character

  std::string message() const;
  // Operator-facing form: Utf8Error { valid_up_to: 3, error_len: Some(1) }
  std::string debug() const;
};

// Empty when all of `bytes` is valid UTF-8, else the first error.
std::optional<Utf8Error> validate_utf8(std::span<const std::uint8_t> bytes);

}  // namespace platform::msgpack
