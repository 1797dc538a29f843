#include "platform/text/lowercase.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace platform::text {
namespace {

constexpr char32_t kCapitalIWithDotAbove = 0x0130;
constexpr char32_t kCombiningDotAbove = 0x0307;
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The character's simple lower-case mapping (one character to one).
char32_t lower_one(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(ascii_lower(static_cast<char>(c)));
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// Whether the character is cased (upper, lower or title case, as Unicode's
// Cased property says).
bool is_cased(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED);
}

// One decoded character: its code point (kInvalid for an ill-formed piece,
// whose bytes are copied as they are) and its bytes in the input.
struct Decoded {
  char32_t code;
  std::string_view bytes;
};

std::vector<Decoded> decode(std::string_view text) {
  std::vector<Decoded> out;
  out.reserve(text.size());
  while (!text.empty()) {
    Utf8Char next = next_utf8_char(text);
    char32_t code = next.kind == Utf8Char::Kind::Valid ? next.code_point : kInvalid;
    out.push_back({code, text.substr(0, next.length)});
    text.remove_prefix(next.length);
  }
  return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
  // Plain ASCII needs no decoding.
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(text);
  std::string out;
  out.reserve(text.size());
  std::vector<Decoded> chars = decode(text);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i].code;
    if (c == kInvalid) {
      out += chars[i].bytes;
    } else if (c == kCapitalIWithDotAbove) {
      out += 'i';
      append_utf8(out, kCombiningDotAbove);
    } else if (c == kCapitalSigma) {
      bool after_cased = i > 0 && chars[i - 1].code != kInvalid && is_cased(chars[i - 1].code);
      bool before_cased = i + 1 < chars.size() && chars[i + 1].code != kInvalid && is_cased(chars[i + 1].code);
      append_utf8(out, after_cased && !before_cased ? kFinalSigma : lower_one(c));
    } else {
      append_utf8(out, lower_one(c));
    }
  }
  return out;
}

}  // namespace platform::text
