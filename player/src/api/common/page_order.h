// The `order` query value of the listings and the page sort it selects.
//
// `order` reads "asc" (exactly three characters, any ASCII case) as Asc and
// "desc" (exactly four) as Desc; anything else does not parse, which leaves
// `order` absent. The sort works on the records of one page only, never
// across pages: stably by one time per record, earliest first, and for Desc
// that sorted page reversed as a whole (so records with equal times come in
// the reverse of their fetched order). Without `order` a page keeps its
// fetched order.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/expected.h"

namespace tovrel::player {

enum class Order { Asc, Desc };

platform::Expected<Order, std::string> parse_order(std::string_view text);

// Sorts `page` by `time_of(record)` (any value with operator<) as above.
template <typename Record, typename TimeOf>
void sort_page(std::vector<Record>& page, std::optional<Order> order, TimeOf time_of) {
  if (!order) return;
  std::stable_sort(page.begin(), page.end(),
                   [&](const Record& a, const Record& b) { return time_of(a) < time_of(b); });
  if (*order == Order::Desc) std::reverse(page.begin(), page.end());
}

}  // namespace tovrel::player
