// V1GamesReq: the query form of the games listing.
//
// Every field is optional and read leniently: a key that occurs more than
// once, or whose value does not parse, leaves its field absent. The form as
// a whole is strict, though: a key that names none of its twelve fields
// (other than `_method`) makes the whole form absent, and the games route
// then answers its unfiltered list. Keys are matched exactly, case included.
//
//   after, before        RFC 3339 texts, parsed by the route
//   count                u64: how many index entries are examined
//   day, season,
//   tournament           i32: the game date's fields
//   started, finished    boolean words (true/yes/on/empty, false/no/off)
//   order                asc | desc
//   pitcher, team        ids separated by ","
//   weather              integers separated by ",", parsed by the route
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "player/src/api/common/page_order.h"

namespace tovrel::player::api::v1 {

struct V1GamesReq {
  std::optional<std::string> after;
  std::optional<std::string> before;
  std::optional<std::uint64_t> count;
  std::optional<std::int32_t> day;
  std::optional<std::int32_t> season;
  std::optional<bool> finished;
  std::optional<Order> order;
  std::optional<std::string> pitcher;
  std::optional<bool> started;
  std::optional<std::string> team;
  std::optional<std::int32_t> tournament;
  std::optional<std::string> weather;
};

// The form of a raw query text (after "?"), or nullopt when the query holds
// a key outside the form.
std::optional<V1GamesReq> read_games_request(std::string_view query);

}  // namespace tovrel::player::api::v1
