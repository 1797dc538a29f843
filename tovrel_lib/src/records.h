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

#include <cstddef>
#include <optional>
#include <string>

#include "platform/json/json.h"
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
  std::size_t json_size() const;
};

// One row of the v1 games list.
//   {"gameId":..,"startTime":..,"endTime":..,"data":..}
struct GameRow {
  std::string game_id;
  std::optional<platform::time::UtcDateTime> start_time;
  std::optional<platform::time::UtcDateTime> end_time;
  platform::json::Json data;  // the game's document, or its date as an object

  void append_json(std::string& out) const;
  std::size_t json_size() const;
};

// One row of the v1 game updates list.
//   {"gameId":..,"timestamp":..,"hash":..,"data":..}
struct GameUpdateRow {
  std::string game_id;
  platform::time::UtcDateTime timestamp;
  std::string hash;
  platform::json::Json data;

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
