// Test helper: bytes written as hexadecimal text, blanks ignored
// ("94 80 80 80 80").
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tovrel::feed {

// Two digits make a byte, high digit first. Only spaces are skipped: a tab, a newline or any other
// non-digit throws invalid_argument.
inline std::vector<std::uint8_t> hex(std::string_view text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("not a hexadecimal digit");
  };
  std::vector<std::uint8_t> out;
  // Holds the first digit of a pair, or -1 when none is pending. Spaces may split a pair: "9 3"
  // gives the byte 0x93.
  int high = -1;
  for (char c : text) {
    if (c == ' ') continue;
    if (high < 0) {
      high = digit(c);
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + digit(c)));
      high = -1;
    }
  }
  // A lone trailing digit throws rather than being dropped.
  if (high >= 0) throw std::invalid_argument("odd number of hexadecimal digits");
  return out;
}

}  // namespace tovrel::feed
