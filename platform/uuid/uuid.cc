/*
 * Converts Uuid values to and from hexadecimal text. append_text writes two lower-case digits per
 * byte, with hyphens after fixed bytes. parse_uuid picks the form from the exact text length and
 * hands the digits to parse_digits, which fills the 16 bytes in order and reports the first bad
 * position.
 */
#include "platform/uuid/uuid.h"

namespace platform {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::size_t kSimpleSize = 32;
// Byte positions after which the hyphenated form has a hyphen.
constexpr bool hyphen_after(std::size_t byte_index) {
  return byte_index == 3 || byte_index == 5 || byte_index == 7 || byte_index == 9;
}

// -1 marks a character that is not a hexadecimal digit in either case.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// parse_digits indexes without bounds checks, so callers must pass exactly 36 characters when
// hyphenated and 32 otherwise.
Expected<Uuid, std::string> parse_digits(std::string_view text, bool hyphenated) {
  Uuid uuid;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < Uuid::kSize; ++i) {
    int high = hex_value(text[pos]);
    int low = hex_value(text[pos + 1]);
    if (high < 0 || low < 0) {
      return Unexpected(std::string("invalid character in UUID at position ") +
                        std::to_string(high < 0 ? pos : pos + 1));
    }
    uuid.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    pos += 2;
    if (hyphenated && hyphen_after(i)) {
      if (text[pos] != '-') return Unexpected(std::string("expected '-' in UUID at position ") + std::to_string(pos));
      ++pos;
    }
  }
  return uuid;
}

}  // namespace

void Uuid::append_text(std::string& out) const {
  for (std::size_t i = 0; i < kSize; ++i) {
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 0x0f]);
    if (hyphen_after(i)) out.push_back('-');
  }
}

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(kTextSize);
  append_text(out);
  return out;
}

Expected<Uuid, std::string> parse_uuid(std::string_view text) {
  // The URN form alone is 45 characters, so it is tested first. Its prefix match is
  // case-sensitive.
  if (text.size() == kUrnPrefix.size() + Uuid::kTextSize && text.starts_with(kUrnPrefix)) {
    return parse_digits(text.substr(kUrnPrefix.size()), true);
  }
  if (text.size() == Uuid::kTextSize) return parse_digits(text, true);
  if (text.size() == kSimpleSize) return parse_digits(text, false);
  return Unexpected("invalid UUID length " + std::to_string(text.size()) + ", expected 32, 36 or 45 characters");
}

}  // namespace platform
