// The records the HTTP API serves, and their JSON text.
//
// Each record appends its JSON text to an output buffer with append_json():
// "{", then every field in declaration order as "key":value separated by ","
// and "}", with no whitespace anywhere. Every key is always written; an
// absent optional value is written as null. Date-times are UTC RFC 3339 texts
// ending in "Z" with a fraction only when it is not zero (3, 6 or 9 digits).
// A JSON value is written as the document holds it (object members in their
// stored order). Writing cannot fail.
//
// GameDate, the key of the games-by-date index, lives with that index.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/json/json.h"
#include "platform/json/tree.h"
#include "platform/time/datetime.h"

namespace tovrel {

// One version of one entity.
//   {"entityId":..,"hash":..,"validFrom":..,"validTo":..,"data":..}
struct EntityVersion {
  std::string entity_id;
  std::string hash;  // every builder in this system leaves it empty
  platform::time::UtcDateTime valid_from;
  // A text, not a date-time: written exactly as held (null when absent).
  std::optional<std::string> valid_to;
  platform::json::Json data;

  void append_json(std::string& out) const;
  // The text up to the data's: what comes before it, ending in "data":.
  void append_json_head(std::string& out) const;
  std::size_t json_size() const;
  // The same, given the length of the data's text.
  std::size_t json_size(std::size_t data_size) const;
};

// A version held by many readers at once: the entity store's cache, the
// page cache's pending records and the answers written from them share one
// version instead of copying its document. Nobody changes it once it is
// made, so it is read without a lock; an owned version becomes shared by a
// move, never a copy. The length of its document's JSON text is counted the
// first time it is asked for and kept beside it (readers on several threads
// may count it at once; they all store the same number).
//
// A version rebuilt by the entity store may hold its document as a
// json::Tree instead, which is cheaper to build and to drop. The document's
// text is written from the tree the first time its size or its text is
// asked for, and kept: an answer asks for both, the size to reckon its
// budget and then the text, so the tree is walked once. The document as
// Json is made from the tree the first time a reader asks for the
// EntityVersion itself (operator*, operator->, shared_data()). Each is made
// once, whichever thread asks first. Readers that need only the version's
// fields or its text use the accessors below, which never make the Json.
class SharedVersion {
 public:
  SharedVersion() = default;  // holds nothing: a place to fill, never read
  explicit SharedVersion(EntityVersion version);
  // `fields` with its data left null, and the document as a tree.
  SharedVersion(EntityVersion fields, platform::json::Tree document);
  const EntityVersion& operator*() const { return held_->version(); }
  const EntityVersion* operator->() const { return &held_->version(); }
  // The document, kept alive by the version it belongs to.
  std::shared_ptr<const platform::json::Json> shared_data() const;
  // Whether both hold the very same version.
  bool same_as(const SharedVersion& other) const { return held_ == other.held_; }
  // The version's JSON text, as EntityVersion writes it.
  void append_json(std::string& out) const;
  std::size_t json_size() const { return held_->fields.json_size(data_size()); }
  // The length of the document's JSON text.
  std::size_t data_size() const;
  // The document's JSON text alone.
  void append_data_json(std::string& out) const;
  // The fields that are not the document.
  const std::string& entity_id() const { return held_->fields.entity_id; }
  const platform::time::UtcDateTime& valid_from() const { return held_->fields.valid_from; }
  // True only for a document that is an object without members.
  bool data_is_empty_object() const;
  // The bytes a version held as a tree may come to hold (see the .cc), for
  // a cache that is bounded by bytes; nullopt for a version held as Json.
  std::optional<std::size_t> tree_footprint() const;

 private:
  static constexpr std::size_t kUncounted = static_cast<std::size_t>(-1);
  struct Held {
    explicit Held(EntityVersion record) : fields(std::move(record)) {}
    Held(EntityVersion record, platform::json::Tree document) : fields(std::move(record)), tree(std::move(document)) {}
    // The version; with a tree, its data is made from the tree on first use.
    const EntityVersion& version() const;
    // With a tree: the document's text, written from the tree on first use.
    const std::string& tree_text() const;

    mutable EntityVersion fields;
    std::optional<platform::json::Tree> tree;
    mutable std::once_flag data_made;
    mutable std::once_flag text_made;
    mutable std::string text;
    mutable std::atomic<std::size_t> data_size{kUncounted};
  };
  std::shared_ptr<const Held> held_;
};

// A document several readers hold at once, never changed (see SharedVersion).
using SharedJson = std::shared_ptr<const platform::json::Json>;

// One row of the v1 games list.
//   {"gameId":..,"startTime":..,"endTime":..,"data":..}
struct GameRow {
  std::string game_id;
  std::optional<platform::time::UtcDateTime> start_time;
  std::optional<platform::time::UtcDateTime> end_time;
  // The game's document, or its date as an object; null only when `game`
  // holds the document instead (as the games list writes it, without making
  // it a Json).
  SharedJson data;
  SharedVersion game;

  void append_json(std::string& out) const;
  std::size_t json_size() const;
  // The same, given the length of the data's text.
  std::size_t json_size(std::size_t data_size) const;
};

// One row of the v1 game updates list: a version of a game, whose id is the
// gameId and whose validFrom is the timestamp. The version's own hash and
// validTo are not part of a game update: the hash is written empty.
//   {"gameId":..,"timestamp":..,"hash":"","data":..}
struct GameUpdateRow {
  SharedVersion version;

  const platform::time::UtcDateTime& timestamp() const { return version.valid_from(); }
  void append_json(std::string& out) const;
  std::size_t json_size() const;
};

// Writes a text as a JSON string, or null when it is absent.
void append_optional_string(std::string& out, const std::optional<std::string>& text);
// Writes a date-time as a JSON string, or null when it is absent.
void append_date_time(std::string& out, const platform::time::UtcDateTime& time);
void append_optional_date_time(std::string& out, const std::optional<platform::time::UtcDateTime>& time);
// The lengths of what these three write.
std::size_t optional_string_size(const std::optional<std::string>& text);
std::size_t date_time_size(const platform::time::UtcDateTime& time);
std::size_t optional_date_time_size(const std::optional<platform::time::UtcDateTime>& time);

}  // namespace tovrel
