#include "platform/text/lowercase.h"

#include <unicode/uchar.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::text {
namespace {

constexpr char32_t kCapitalIWithDotAbove = 0x0130;
constexpr char32_t kCombiningDotAbove = 0x0307;
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The character's simple lower-case mapping (one character to one).
char32_t lower_one(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// Whether the character is cased (upper, lower or title case, as Unicode's
// Cased property says).
bool is_cased(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED);
}

// One decoded character: its code point (kInvalid for a byte that starts no
// well-formed UTF-8 sequence) and its bytes in the input.
struct Decoded {
  char32_t code;
  std::string_view bytes;
};

std::vector<Decoded> decode(std::string_view text) {
  std::vector<Decoded> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t code = kInvalid;
    if (length != 0 && i + length <= text.size()) {
      char32_t value = length == 1 ? lead : lead & (0x7F >> length);
      bool ok = true;
      for (std::size_t k = 1; k < length; ++k) {
        auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) { ok = false; break; }
        value = (value << 6) | (next & 0x3F);
      }
      constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && value >= kMinimum[length] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) code = value;
    }
    if (code == kInvalid) length = 1;
    out.push_back({code, text.substr(i, length)});
    i += length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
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

}  // namespace

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Plain ASCII needs no decoding.
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    for (char c : text) out += static_cast<char>(lower_one(static_cast<unsigned char>(c)));
    return out;
  }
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
