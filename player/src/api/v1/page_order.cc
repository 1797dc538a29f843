/*
 * Parses the `order` query value: "asc" or "desc", in any ASCII case, gives Asc or Desc, and any
 * other text gives an error message.
 */
#include "player/src/api/v1/page_order.h"

#include "platform/web/headers.h"

namespace tovrel::player::api::v1 {

platform::Expected<Order, std::string> parse_order(std::string_view value) {
  if (platform::web::equals_ignoring_ascii_case(value, "asc")) return Order::Asc;
  if (platform::web::equals_ignoring_ascii_case(value, "desc")) return Order::Desc;
  return platform::Unexpected(std::string("expected one of `Asc`, `Desc`"));
}

}  // namespace tovrel::player::api::v1
