// V1GameUpdatesReq: the query form of the game updates listing.
//
// Every field is optional and read leniently: a repeated key or a value that
// does not parse leaves its field absent, and keys that name no field are
// ignored, so the form never fails.
//
//   after, before        RFC 3339 texts, parsed by the route
//   count                u64: page size (100 when absent); on a first page
//                        from the index also the number of entries examined
//   day, season,
//   tournament           i32: the game date's fields
//   order                asc | desc
//   game                 game ids separated by ","
//   page                 a page token continuing an earlier walk
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "player/src/api/common/page_order.h"

namespace tovrel::player::api::v1 {

struct V1GameUpdatesReq {
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::optional<std::uint64_t> count;
  std::optional<std::int32_t> day;
  std::optional<std::int32_t> season;
  std::optional<Order> order;
  std::optional<std::int32_t> tournament;
  std::optional<std::string> game;
  std::optional<std::string> page;
};

V1GameUpdatesReq read_game_updates_request(std::string_view query);

}  // namespace tovrel::player::api::v1
