// The state of one paged query (entities or versions listing), kept by the
// HTTP API's page cache between requests and advanced only by
// TapeDatabase::fetch_page.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "tovrel_lib/src/id_walk.h"
#include "tovrel_lib/src/records.h"

namespace tovrel {

// Reads every version with after < time <= before for each id.
struct VersionsPaging {
  std::uint32_t before = 0;  // Unix seconds
  std::uint32_t after = 0;   // Unix seconds
};

// Reads the entity as it was at `at` for each id.
struct EntitiesPaging {
  std::uint32_t at = 0;  // Unix seconds
};

// What is read for each id; the variant index is the mode's number
// (0 Versions, 1 Entities).
using PagingMode = std::variant<VersionsPaging, EntitiesPaging>;

struct InternalPaging {
  // Entity ids still to visit, consumed from the back.
  IdWalk ids;
  // Records already read but not yet returned; pages are taken from the front.
  // They may be shared with the entity store's cache (they never change).
  std::deque<SharedVersion> pending;
  PagingMode mode;

  bool exhausted() const { return ids.empty() && pending.empty(); }
};

}  // namespace tovrel
