// ASCII letter case, for names that protocols and configurations compare
// without regard to it (header names, profile names, query words). Only the
// letters A-Z and a-z are folded; every other byte, UTF-8 included, is
// compared as it stands, so the result never depends on a locale.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

}  // namespace platform::text
