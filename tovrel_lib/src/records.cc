/*
 * Writes each record's JSON text and counts that text's length without writing it. Each writer has
 * a size function built from the same fixed texts and field writers, so the two must change
 * together. The tests check that json_size equals the length written. SharedVersion's methods
 * choose between the Json document and the tree form. With a tree, the text and the Json are each
 * made once under their own once_flag, and the text is reused by both size and writing.
 */
#include "tovrel_lib/src/records.h"

#include <string_view>

namespace tovrel {

using platform::json::json_string_size;
using platform::json::json_text_size;
using platform::json::write_json;
using platform::json::write_json_string;

namespace {

// The fixed texts of each record, shared by its writer and its size.
constexpr std::string_view kNull = "null";

namespace entity_text {
// Every key but the first starts with its separating comma; append_json_head writes them in this
// order.
constexpr std::string_view kOpen = "{\"entityId\":";
constexpr std::string_view kHash = ",\"hash\":";
constexpr std::string_view kValidFrom = ",\"validFrom\":";
constexpr std::string_view kValidTo = ",\"validTo\":";
constexpr std::string_view kData = ",\"data\":";
}  // namespace entity_text

namespace game_text {
constexpr std::string_view kOpen = "{\"gameId\":";
constexpr std::string_view kStartTime = ",\"startTime\":";
constexpr std::string_view kEndTime = ",\"endTime\":";
constexpr std::string_view kTimestamp = ",\"timestamp\":";
constexpr std::string_view kHash = ",\"hash\":";
constexpr std::string_view kData = ",\"data\":";
}  // namespace game_text

}  // namespace

void append_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text.has_value()) {
    write_json_string(out, *text);
  } else {
    // An absent text writes null, and optional_string_size counts the same four characters.
    out += kNull;
  }
}

void append_date_time(std::string& out, const platform::time::UtcDateTime& time) {
  out += '"';
  platform::time::append_rfc3339(out, time);
  out += '"';
}

void append_optional_date_time(std::string& out, const std::optional<platform::time::UtcDateTime>& time) {
  if (time.has_value()) {
    append_date_time(out, *time);
  } else {
    out += kNull;
  }
}

std::size_t optional_string_size(const std::optional<std::string>& text) {
  return text.has_value() ? json_string_size(*text) : kNull.size();
}

// The RFC 3339 text plus its two surrounding quotes.
std::size_t date_time_size(const platform::time::UtcDateTime& time) { return platform::time::rfc3339_size(time) + 2; }

std::size_t optional_date_time_size(const std::optional<platform::time::UtcDateTime>& time) {
  return time.has_value() ? date_time_size(*time) : kNull.size();
}

void EntityVersion::append_json(std::string& out) const {
  append_json_head(out);
  write_json(out, data);
  out += '}';
}

// Stops right after "data": so that callers can append the document, from Json or from tree text,
// and then close it with '}'.
void EntityVersion::append_json_head(std::string& out) const {
  using namespace entity_text;
  out += kOpen;
  write_json_string(out, entity_id);
  out += kHash;
  write_json_string(out, hash);
  out += kValidFrom;
  append_date_time(out, valid_from);
  out += kValidTo;
  append_optional_string(out, valid_to);
  out += kData;
}

std::size_t EntityVersion::json_size() const { return json_size(json_text_size(data)); }

// Fixed texts plus field texts plus data_size, plus 1 for the closing brace.
std::size_t EntityVersion::json_size(std::size_t data_size) const {
  using namespace entity_text;
  return kOpen.size() + json_string_size(entity_id) + kHash.size() + json_string_size(hash) + kValidFrom.size() +
         date_time_size(valid_from) + kValidTo.size() + optional_string_size(valid_to) + kData.size() + data_size +
         1;
}

SharedVersion::SharedVersion(EntityVersion version) : held_(std::make_shared<const Held>(std::move(version))) {}

SharedVersion::SharedVersion(EntityVersion fields, platform::json::Tree document)
    : held_(std::make_shared<const Held>(std::move(fields), std::move(document))) {}

const EntityVersion& SharedVersion::Held::version() const {
  // Only a tree-held version fills data, once, into the mutable fields whose data the constructor
  // left null; a Json-held version returns its fields as they are.
  if (tree) std::call_once(data_made, [this] { fields.data = tree->to_json(); });
  return fields;
}

const std::string& SharedVersion::Held::tree_text() const {
  // Callers in this file call this only when a tree is present, since it dereferences tree.
  std::call_once(text_made, [this] { tree->append_json(text); });
  return text;
}

std::shared_ptr<const platform::json::Json> SharedVersion::shared_data() const {
  // Aliasing constructor: the pointer shares ownership of the held version but points at its data,
  // so the document lives as long as the pointer. Calls version(), so it makes the Json from a
  // tree if that has not been done.
  return std::shared_ptr<const platform::json::Json>(held_, &held_->version().data);
}

std::size_t SharedVersion::data_size() const {
  // For a tree, the size is the length of the written text, so a later append_data_json reuses
  // that text instead of walking the tree again.
  if (held_->tree) return held_->tree_text().size();
  // Relaxed order is enough because threads that race here all store the same count; kUncounted
  // marks a count not yet made.
  std::size_t size = held_->data_size.load(std::memory_order_relaxed);
  if (size == kUncounted) {
    size = json_text_size(held_->fields.data);
    held_->data_size.store(size, std::memory_order_relaxed);
  }
  return size;
}

void SharedVersion::append_data_json(std::string& out) const {
  if (held_->tree) {
    out += held_->tree_text();
  } else {
    write_json(out, held_->fields.data);
  }
}

void SharedVersion::append_json(std::string& out) const {
  if (!held_->tree) return held_->fields.append_json(out);
  held_->fields.append_json_head(out);
  out += held_->tree_text();
  out += '}';
}

std::optional<std::size_t> SharedVersion::tree_footprint() const {
  if (!held_->tree) return std::nullopt;
  // The tree's storage, its text once written (shorter than the storage it
  // is written from) and a Json made from it when a reader asks for one (a
  // few times the text), with the fields and the bookkeeping around them.
  constexpr std::size_t kTreeAndItsForms = 4;
  // For example, a storage size of 1000 and a 10-character id give 4000 + 10 + sizeof(Held) + 64.
  constexpr std::size_t kFixedPart = sizeof(Held) + 64;
  return kTreeAndItsForms * held_->tree->storage_size() + held_->fields.entity_id.size() + kFixedPart;
}

bool SharedVersion::data_is_empty_object() const {
  if (!held_->tree) return platform::json::is_empty_object(held_->fields.data);
  // Reads the tree's root directly, so asking never makes the Json.
  const platform::json::Tree::Node& root = held_->tree->root();
  return root.kind == platform::json::Tree::Kind::Object && root.size == 0;
}

void GameRow::append_json(std::string& out) const {
  using namespace game_text;
  out += kOpen;
  write_json_string(out, game_id);
  out += kStartTime;
  append_optional_date_time(out, start_time);
  out += kEndTime;
  append_optional_date_time(out, end_time);
  out += kData;
  // A set data wins; otherwise the game's own document text is written without making a Json.
  if (data) {
    write_json(out, *data);
  } else {
    game.append_data_json(out);
  }
  out += '}';
}

// Makes the same choice as append_json, so the size matches the text.
std::size_t GameRow::json_size() const { return json_size(data ? json_text_size(*data) : game.data_size()); }

std::size_t GameRow::json_size(std::size_t data_size) const {
  using namespace game_text;
  return kOpen.size() + json_string_size(game_id) + kStartTime.size() + optional_date_time_size(start_time) +
         kEndTime.size() + optional_date_time_size(end_time) + kData.size() + data_size + 1;
}

void GameUpdateRow::append_json(std::string& out) const {
  using namespace game_text;
  out += kOpen;
  write_json_string(out, version.entity_id());
  out += kTimestamp;
  append_date_time(out, timestamp());
  out += kHash;
  // The hash is always written empty, whatever the version holds; json_size counts its two quote
  // characters.
  out += "\"\"";
  out += kData;
  version.append_data_json(out);
  out += '}';
}

std::size_t GameUpdateRow::json_size() const {
  using namespace game_text;
  // The 2 counts the empty hash's quotes, and the 1 counts the closing brace.
  return kOpen.size() + json_string_size(version.entity_id()) + kTimestamp.size() + date_time_size(timestamp()) +
         kHash.size() + 2 + kData.size() + version.data_size() + 1;
}

}  // namespace tovrel
