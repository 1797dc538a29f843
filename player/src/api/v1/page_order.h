// The `order` query value of the v1 listings and the sort it selects.
//
// "asc" and "desc" are read without regard to ASCII case and must be exactly
// those words; anything else does not parse, which leaves `order` absent and
// the records in the order they were listed. Sorting is stable and by one
// time per record, earlier first; Desc then reverses the sorted list as a
// whole, so records with equal times come in the reverse of their listed
// order. A paged listing sorts each page on its own, never across pages.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/expected.h"

namespace tovrel::player::api::v1 {

enum class Order { Asc, Desc };

platform::Expected<Order, std::string> parse_order(std::string_view value);

// Sorts `records` by `time_of(record)` (any value with operator<) as above.
template <typename T, typename TimeOf>
void sort_by_time(std::vector<T>& records, Order order, TimeOf&& time_of) {
  std::stable_sort(records.begin(), records.end(),
                   [&](const T& a, const T& b) { return time_of(a) < time_of(b); });
  if (order == Order::Desc) std::reverse(records.begin(), records.end());
}

}  // namespace tovrel::player::api::v1
