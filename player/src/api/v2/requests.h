// The query forms of the two v2 routes, read leniently from the query text
// (see platform/web/form.h): keys match exactly, case included; unknown keys
// and `_method` are ignored; `type` takes its first occurrence and without it
// the form does not fit (the route steps aside); an optional value that is
// missing, malformed or repeated is absent.
//
// The date-time values stay text: the handlers parse them, so a malformed
// date is no form error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/expected.h"
#include "player/src/api/common/page_order.h"

namespace tovrel::player::api {

// GET /tovrel/v2/entities?type=&id=&at=&count=&page=&order=
struct EntityReq {
  std::string type;
  std::optional<std::string> id;  // comma-separated entity ids
  std::optional<std::string> at;  // RFC 3339 moment
  std::optional<std::uint64_t> count;
  std::optional<std::string> page;  // page token
  std::optional<Order> order;
};

// GET /tovrel/v2/versions?type=&id=&before=&after=&count=&order=&page=
struct VersionsReq {
  std::string type;  // an entity type, or "stream" in any case
  std::optional<std::string> id;
  std::optional<std::string> before;  // RFC 3339 upper bound
  std::optional<std::string> after;   // RFC 3339 lower bound
  std::optional<std::uint64_t> count;
  std::optional<Order> order;
  std::optional<std::string> page;
};

// The form, or the form's error lines when the query does not fit.
using FormErrors = std::vector<std::string>;
platform::Expected<EntityReq, FormErrors> read_entity_req(std::string_view query);
platform::Expected<VersionsReq, FormErrors> read_versions_req(std::string_view query);

}  // namespace tovrel::player::api
