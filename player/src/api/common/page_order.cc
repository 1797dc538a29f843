#include "player/src/api/common/page_order.h"

#include "platform/web/headers.h"

namespace tovrel::player {

platform::Expected<Order, std::string> parse_order(std::string_view text) {
  if (platform::web::equals_ignoring_ascii_case(text, "asc")) return Order::Asc;
  if (platform::web::equals_ignoring_ascii_case(text, "desc")) return Order::Desc;
  return platform::Unexpected("unknown variant `" + std::string(text) + "`, expected one of `Asc`, `Desc`");
}

}  // namespace tovrel::player
