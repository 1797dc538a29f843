#include "platform/msgpack/utf8.h"

namespace platform::msgpack {

namespace {

bool is_continuation(std::uint8_t byte) { return (byte & 0xc0) == 0x80; }

// Total length of the character that a lead byte starts; 0 for a byte that
// cannot start one (continuation bytes, 0xc0/0xc1 which would only start
// overlong forms, and 0xf5..0xff which would exceed U+10FFFF).
int sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// The range the second byte must fall in, which excludes overlong forms,
// surrogates and code points above U+10FFFF.
bool second_byte_fits(std::uint8_t lead, std::uint8_t second) {
  switch (lead) {
    case 0xe0: return second >= 0xa0 && second <= 0xbf;
    case 0xed: return second >= 0x80 && second <= 0x9f;
    case 0xf0: return second >= 0x90 && second <= 0xbf;
    case 0xf4: return second >= 0x80 && second <= 0x8f;
    default: return is_continuation(second);
  }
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

std::optional<Utf8Error> validate_utf8(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  std::size_t index = 0;
  while (index < size) {
    const std::uint8_t lead = bytes[index];
    if (lead < 0x80) {
      ++index;
      continue;
    }
    const int length = sequence_length(lead);
    if (length == 0) return Utf8Error{index, 1};
    // Check the following bytes one by one; the error length is the number
    // of bytes that were still a plausible start of a character.
    for (int offset = 1; offset < length; ++offset) {
      if (index + offset >= size) return Utf8Error{index, std::nullopt};
      const std::uint8_t byte = bytes[index + offset];
      const bool fits = offset == 1 ? second_byte_fits(lead, byte) : is_continuation(byte);
      if (!fits) return Utf8Error{index, offset};
    }
    index += static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

}  // namespace platform::msgpack
