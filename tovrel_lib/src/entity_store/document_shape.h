// Reading members of archive documents whose shape the composite documents
// (playoffs, stream) rely on. A document that breaks the expected shape is
// an InternalFailure naming what was wrong.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "tovrel_lib/src/err.h"
#include "tovrel_lib/src/records.h"

namespace tovrel::entity_store {

// An integer member read as signed 64 bits (unsigned values wrap).
Outcome<std::int64_t> integer_member(const platform::json::Json& document, const char* key, const char* what);
// The same, absent when the member is missing.
Outcome<std::optional<std::int64_t>> optional_integer_member(const platform::json::Json& document, const char* key,
                                                             const char* what);
Outcome<std::string> text_member(const platform::json::Json& document, const char* key, const char* what);

// The texts of an array member; a missing or non-array member gives none,
// a non-text element is a failure.
Outcome<std::vector<std::string>> id_list_member(const platform::json::Json& document, const char* key,
                                                 const char* what);

// The documents of `records` that are not the empty object, in order.
std::vector<platform::json::Json> non_empty_documents(std::vector<EntityVersion> records);

}  // namespace tovrel::entity_store
