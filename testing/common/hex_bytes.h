// Bytes written as hexadecimal text, for fixtures that spell out a format
// byte by byte: "c4-02-00-ff", "94 80 80 80 80" or "c40200ff". Blanks and
// dashes between digits are ignored; digits may be upper or lower case.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace testing_tools {

// Throws std::invalid_argument on any other character and on an odd number
// of digits, so a typing slip fails the test instead of changing its bytes.
std::vector<std::uint8_t> hex_bytes(std::string_view text);

}  // namespace testing_tools
