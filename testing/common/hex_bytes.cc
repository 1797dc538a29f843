/*
 * Parses hexadecimal text into bytes, two digits at a time; `high` holds the first digit of a
 * pair, or -1 while none is pending.
 */
#include "testing/common/hex_bytes.h"

#include <stdexcept>
#include <string>

namespace testing_tools {

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument(std::string("not a hexadecimal digit: '") + c + "'");
}

}  // namespace

std::vector<std::uint8_t> hex_bytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    // Separators are skipped anywhere, even inside a pair: "c 4" gives 12 * 16 + 4 = 196, as "c4"
    // does.
    if (c == ' ' || c == '-') continue;
    if (high < 0) {
      high = digit_value(c);
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit_value(c)));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hexadecimal digits in \"" + std::string(text) + "\"");
  return bytes;
}

}  // namespace testing_tools
