/*
 * The comparisons fold each byte with the single-character ascii_lower, so only A-Z change before
 * bytes are compared.
 */
#include "platform/text/ascii.h"

namespace platform::text {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  // A text shorter than the prefix is rejected by the size test; otherwise only its first
  // prefix.size() bytes are compared.
  return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace platform::text
