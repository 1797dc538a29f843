/*
 * Parses a sort order: "asc" or "desc" in any ASCII case, otherwise an error message naming the
 * accepted variants.
 */
#include "player/src/api/common/page_order.h"

#include "platform/text/ascii.h"

namespace tovrel::player {

platform::Expected<Order, std::string> parse_order(std::string_view text) {
  if (platform::text::equals_ignoring_ascii_case(text, "asc")) return Order::Asc;
  if (platform::text::equals_ignoring_ascii_case(text, "desc")) return Order::Desc;
  return platform::Unexpected("unknown variant `" + std::string(text) + "`, expected one of `Asc`, `Desc`");
}

}  // namespace tovrel::player
