/*
 * Reads the `order` query value: "asc" or "desc" in any ASCII letter case become Order::Asc or
 * Order::Desc, and any other text fails with a message naming both variants.
 */
#include "player/src/api/v2/page_order.h"

namespace tovrel::player::api {
namespace {

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only A to Z are folded, so `lower` must already be lower case; any other byte must match
    // exactly.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

platform::Expected<Order, std::string> parse_order(std::string_view text) {
  if (equals_ignoring_ascii_case(text, "asc")) return Order::Asc;
  if (equals_ignoring_ascii_case(text, "desc")) return Order::Desc;
  return platform::Unexpected("unknown variant `" + std::string(text) + "`, expected one of `Asc`, `Desc`");
}

}  // namespace tovrel::player::api
