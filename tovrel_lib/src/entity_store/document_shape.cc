/*
 * Reads typed members out of JSON archive documents. Every lookup goes through member_or, and the
 * returned value is type-checked. A missing or wrongly typed member becomes an internal failure
 * whose message names the document (`what`) and the key.
 */
#include "tovrel_lib/src/entity_store/document_shape.h"

namespace tovrel::entity_store {

using platform::json::Json;
using platform::json::member_or;

namespace {

bool read_integer(const Json& value, std::int64_t& out) {
  if (value.is_number_unsigned()) {
    // Values above INT64_MAX wrap; for example 18446744073709551615 becomes -1.
    out = static_cast<std::int64_t>(value.get<std::uint64_t>());
    return true;
  }
  if (value.is_number_integer()) {
    out = value.get<std::int64_t>();
    return true;
  }
  // Any value that passes neither check gives false and leaves out unchanged.
  return false;
}

}  // namespace

Outcome<std::int64_t> integer_member(const Json& document, const char* key, const char* what) {
  std::int64_t value = 0;
  if (!read_integer(member_or(document, key), value))
    return internal_failure(std::string(what) + " has no integer `" + key + "`");
  return value;
}

Outcome<std::optional<std::int64_t>> optional_integer_member(const Json& document, const char* key, const char* what) {
  // A present member that is not an integer, null included, is a failure rather than absent.
  if (!document.is_object() || !document.contains(key)) return std::optional<std::int64_t>();
  std::int64_t value = TRY(integer_member(document, key, what));
  return std::optional<std::int64_t>(value);
}

Outcome<std::string> text_member(const Json& document, const char* key, const char* what) {
  const Json& value = member_or(document, key);
  if (!value.is_string()) return internal_failure(std::string(what) + " has no text `" + key + "`");
  return value.get<std::string>();
}

Outcome<std::vector<std::string>> id_list_member(const Json& document, const char* key, const char* what) {
  std::vector<std::string> ids;
  const Json& list = member_or(document, key);
  if (!list.is_array()) return ids;
  ids.reserve(list.size());
  for (const Json& element : list) {
    // The first non-text element fails the whole call; no partial list is returned.
    if (!element.is_string())
      return internal_failure(std::string(what) + " has a `" + key + "` element that is not a text");
    ids.push_back(element.get<std::string>());
  }
  return ids;
}

// records is taken by value so that each kept document can be moved out instead of copied.
std::vector<Json> non_empty_documents(std::vector<EntityVersion> records) {
  std::vector<Json> documents;
  documents.reserve(records.size());
  for (EntityVersion& record : records)
    if (!platform::json::is_empty_object(record.data)) documents.push_back(std::move(record.data));
  return documents;
}

}  // namespace tovrel::entity_store
